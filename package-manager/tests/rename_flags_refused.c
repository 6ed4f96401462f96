// Loaded with LD_PRELOAD into a program under test, this makes every file system answer
// renameat2's flags as network and FUSE file systems do: with EINVAL. Plain renames still
// happen. With RENAME_SHIM_KILL_AT=<n> set, the process kills itself (SIGKILL) right after
// its n-th successful rename of a directory, as a command killed half-way would stop.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int directories_renamed;

static int rename_plainly(int from_dir, const char* from, int to_dir, const char* to) {
  int result = (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, 0);
  if (result != 0) return result;
  struct stat status;
  const char* kill_at = getenv("RENAME_SHIM_KILL_AT");
  if (kill_at != NULL && fstatat(to_dir, to, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(status.st_mode) && ++directories_renamed == atoi(kill_at)) {
    raise(SIGKILL);
  }
  return 0;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return rename_plainly(from_dir, from, to_dir, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return rename_plainly(from_dir, from, to_dir, to);
}

int rename(const char* from, const char* to) {
  return rename_plainly(AT_FDCWD, from, AT_FDCWD, to);
}
