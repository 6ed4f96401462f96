#include "version_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/unique_dir.h"
#include "error.h"
#include "fsxg.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

constexpr std::string_view kStagingPrefix = ".lumora-pkgr-staging-";

// What is removed here is a copy that no record names, so a failure only leaves it for the
// next command to try again.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

StagedVersion::StagedVersion(const std::filesystem::path& repo_path) {
  static unsigned serial = 0;
  for (;;) {
    path_ = repo_path / (std::string(kStagingPrefix) + std::to_string(::getpid()) + "-" +
                         std::to_string(serial++));
    // Listed before it exists, so that no moment of its life escapes the signal handler.
    listed_ = RemovedOnInterrupt(path_, RemovedOnInterrupt::Kind::Tree);
    if (::mkdir(path_.c_str(), 0777) == 0) return;
    int error = errno;
    listed_.release();
    if (error != EEXIST) throw os_error(error).wrapped_in("无法创建目录: " + display(path_));
  }
}

StagedVersion::~StagedVersion() {
  remove_quietly(path_);
}

void StagedVersion::put_in_place(const std::filesystem::path& version_dir) {
  fsxg::create_directory(version_dir.parent_path());
  const char* from = path_.c_str();
  const char* to = version_dir.c_str();
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    listed_.release();
    return;
  }
  int error = errno;
  if (error == EEXIST) {
    // The stored copy comes to the staging path, which the destructor clears.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) return;
    error = errno;
  }
  throw os_error(error).wrapped_in("无法创建目录: " + display(version_dir));
}

void remove_abandoned_staging(const std::filesystem::path& repo_path) {
  std::vector<std::string> abandoned;
  {
    UniqueDir root(::opendir(repo_path.c_str()));
    if (!root) return;
    while (dirent* entry = ::readdir(root.get())) {
      if (std::string_view(entry->d_name).starts_with(kStagingPrefix)) {
        abandoned.emplace_back(entry->d_name);
      }
    }
  }
  for (const std::string& name : abandoned) remove_quietly(repo_path / name);
}

}  // namespace lumora::pkgr
