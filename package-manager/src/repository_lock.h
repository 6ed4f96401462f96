#pragma once

#include <filesystem>

#include "common/unique_fd.h"

namespace lumora::pkgr {

// An exclusive lock on a repository directory, held while a command works on it: a second
// command on the same repository waits until the first has ended. The lock goes with the
// process, however it ends.
class RepositoryLock {
 public:
  // Waits for the lock; "无法锁定仓库: <path>" with the file system's error as its cause.
  explicit RepositoryLock(const std::filesystem::path& repo_path);

 private:
  UniqueFd fd_;
};

}  // namespace lumora::pkgr
