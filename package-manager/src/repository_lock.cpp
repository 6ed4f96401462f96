#include "repository_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "error.h"
#include "path.h"

namespace lumora::pkgr {

RepositoryLock::RepositoryLock(const std::filesystem::path& repo_path)
    : fd_(::open(repo_path.c_str(), O_RDONLY | O_CLOEXEC)) {
  int error = fd_ ? 0 : errno;
  while (error == 0 && ::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) error = errno;
  }
  if (error != 0) throw os_error(error).wrapped_in("无法锁定仓库: " + display(repo_path));
}

}  // namespace lumora::pkgr
