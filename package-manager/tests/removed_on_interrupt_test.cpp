#include "removed_on_interrupt.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "test_support.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// In a child stopped by `signal_number`: a listed tree a few levels deep inside a directory
// listed to go once empty, a listed file, a tree that was listed and released, and a
// directory listed to go once empty that still holds something.
void stop_child_holding_listed_paths(const fs::path& dir, int signal_number) {
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  write_file(dir / "folder/tree/a/b/c/deep.txt", "deep");
  write_file(dir / "folder/tree/top.txt", "top");
  write_file(dir / "file.tmp", "half");
  write_file(dir / "released/kept.txt", "kept");
  write_file(dir / "full/kept.txt", "kept");
  RemovedOnInterrupt folder(dir / "folder", RemovedOnInterrupt::Kind::EmptyDirectory);
  RemovedOnInterrupt full(dir / "full", RemovedOnInterrupt::Kind::EmptyDirectory);
  RemovedOnInterrupt tree(dir / "folder/tree", RemovedOnInterrupt::Kind::Tree);
  RemovedOnInterrupt file(dir / "file.tmp", RemovedOnInterrupt::Kind::File);
  RemovedOnInterrupt released(dir / "released", RemovedOnInterrupt::Kind::Tree);
  released.release();
  ::raise(signal_number);
  ::_exit(0);
}

TEST(RemovedOnInterrupt, EveryStoppingSignalRemovesWhatIsListed) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) stop_child_holding_listed_paths(dir.path(), signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_FALSE(fs::exists(dir / "folder")) << signal_number;
    EXPECT_FALSE(fs::exists(dir / "file.tmp")) << signal_number;
    EXPECT_TRUE(fs::exists(dir / "released/kept.txt")) << signal_number;
    EXPECT_TRUE(fs::exists(dir / "full/kept.txt")) << signal_number;
  }
}

}  // namespace
}  // namespace lumora::pkgr
