#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "removed_on_interrupt.h"

namespace lumora::pkgr {

// A version built apart and then put in place whole. Its files are written to a staging
// directory in its own package folder, packages/<id>/.lumora-pkgr-staging-<pid>-<n>/, so
// that it is built on the file system where it will stay, whatever links or mounts lead
// there; nothing but a command that holds the repository's lock writes such a name. The
// staging directory holds
//   new/<version>/   the version being built
//   new/versions.txt the package's new version history, when it changes
//   old/<name>       what a move without renameat2's flags set aside (see put_in_place)
// Until the version is in place a stored copy of it keeps every byte; a failed or stopped
// command leaves no version directory behind, and no package folder that it made.
class StagedVersion {
 public:
  // Makes the staging directory, and the package folder when it is missing.
  StagedVersion(const std::filesystem::path& package_folder, const std::string& version);
  StagedVersion(const StagedVersion&) = delete;
  StagedVersion& operator=(const StagedVersion&) = delete;
  // Removes the staging directory with what it holds: an unfinished version, or the copies
  // that put_in_place replaced; and the package folder when this made it and it is empty.
  ~StagedVersion();

  // Where the version's files are written.
  const std::filesystem::path& path() const { return build_; }

  // Puts the version at <package folder>/<version> in one step, then `history` (when given)
  // as the package's versions.txt, then runs `record`. Each move is one rename: with
  // RENAME_NOREPLACE when nothing is stored there, else with RENAME_EXCHANGE. Where the file
  // system refuses those flags, the repository's lock stands in for them: a stored copy is
  // first renamed aside into old/, where the next command finds it and puts it back should
  // this one be killed before the new copy is in place. When a move or `record` fails, what
  // was moved goes back and the error passes on. Stopping signals wait until this returns.
  void put_in_place(const std::optional<std::string>& history = std::nullopt,
                    const std::function<void()>& record = {});

 private:
  void remove_what_is_left();

  std::filesystem::path folder_;
  std::string version_;
  std::filesystem::path root_;
  std::filesystem::path build_;
  bool made_folder_ = false;
  bool placed_ = false;
  RemovedOnInterrupt folder_listed_;
  RemovedOnInterrupt listed_;
};

// Whether `name`, in a package folder, is a staging directory's.
bool is_staging_name(std::string_view name);

// Clears a staging directory of the package folder that a killed command left: a stored
// copy it had set aside goes back where nothing has taken its place, and the rest goes.
// Called with the repository's lock held, when no other command can be using it.
void clear_abandoned_staging(const std::filesystem::path& package_folder, std::string_view name);

}  // namespace lumora::pkgr
