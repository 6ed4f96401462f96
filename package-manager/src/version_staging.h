#pragma once

#include <filesystem>

#include "interrupt_cleanup.h"

namespace lumora::pkgr {

// A version built apart and then put in place whole: its files and manifest are written to
// a staging directory of the repository's own, <repository>/.lumora-pkgr-staging-<pid>-<n>.
// It lies on the file system of packages/, beside it rather than below it, where no package
// id leads (an id names a folder below packages/), and nothing but a command that holds the
// repository's lock writes such a name. Until the version is in place a stored copy of it
// keeps every byte; a failed or stopped command leaves no version directory behind.
class StagedVersion {
 public:
  // Makes the staging directory (0777 less the umask, as version directories have).
  explicit StagedVersion(const std::filesystem::path& repo_path);
  StagedVersion(const StagedVersion&) = delete;
  StagedVersion& operator=(const StagedVersion&) = delete;
  // Removes what lies at the staging directory's path: an unfinished version, or the copy
  // that put_in_place replaced.
  ~StagedVersion();

  const std::filesystem::path& path() const { return path_; }

  // Puts the directory at `version_dir` in one step, making the package folder above it as
  // needed: a rename when no version is stored there, else an exchange of the two
  // directories; the copy it replaced is removed.
  void put_in_place(const std::filesystem::path& version_dir);

 private:
  std::filesystem::path path_;
  RemovedOnInterrupt listed_;
};

// Removes the staging directories at the repository's root. Called with the repository's
// lock held, when no other command can be building a version there: they were left by a
// command that was killed.
void remove_abandoned_staging(const std::filesystem::path& repo_path);

}  // namespace lumora::pkgr
