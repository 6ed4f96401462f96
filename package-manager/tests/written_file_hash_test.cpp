#include "written_file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "crypto.h"
#include "staged_file.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Small files are hashed inline, larger ones on a thread that reads the file back: the digest
// must not depend on where the switch falls or on how the bytes were cut.
TEST(WrittenFileHash, MatchesTheFileHashWhateverTheSizeAndChunks) {
  TempDir dir;
  const size_t switch_over = 4 << 20;
  for (size_t size : {size_t{0}, size_t{1}, switch_over - 1, switch_over, switch_over + 1,
                      3 * switch_over + 12345}) {
    for (size_t chunk : {size_t{4096}, size_t{1} << 20, size_t{3} << 20}) {
      StagedFile staged(dir / "f", StagedFile::Naming::InPlace);
      WrittenFileHash hash(staged.fd());
      std::string bytes(chunk, '\0');
      for (size_t done = 0; done < size;) {
        size_t n = std::min(chunk, size - done);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((done + i) * 7 % 253);
        staged.write(std::string_view(bytes.data(), n));
        hash.appended(std::string_view(bytes.data(), n));
        done += n;
      }
      std::string digest = hash.finish();
      staged.commit();
      EXPECT_EQ(digest, crypto::file_hash(dir / "f")) << size << " bytes in chunks of " << chunk;
    }
  }
}

size_t thread_count() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Destroyed without finish(), the hash stops its follower where it stands and the thread is
// gone. The follower reads /dev/zero, which never runs out, behind a claimed terabyte: one
// that went on to the end would outlast the test by far.
TEST(WrittenFileHash, AnAbandonedHashStopsItsThread) {
  const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeros, 0);
  const size_t threads_before = thread_count();
  auto hash = std::make_unique<WrittenFileHash>(zeros);
  const std::string block(8 << 20, 'x');
  for (int i = 0; i < (1 << 17); ++i) hash->appended(block);
  ASSERT_EQ(thread_count(), threads_before + 1) << "no follower thread to stop";

  // Destroyed on a thread of its own, which owns all it touches, so that a destructor that
  // waits for the follower fails the test instead of hanging it.
  std::promise<void> destroyed;
  std::future<void> done = destroyed.get_future();
  std::thread destroyer([hash = std::move(hash), destroyed = std::move(destroyed)]() mutable {
    hash.reset();
    destroyed.set_value();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    destroyer.detach();
    FAIL() << "the destructor waits for the follower to read all that was claimed";
  }
  destroyer.join();
  // A joined thread may linger in the task list for a moment.
  bool back_to_before = false;
  for (int i = 0; i < 500 && !(back_to_before = thread_count() == threads_before); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(back_to_before) << "the follower still runs";
  ::close(zeros);
}

std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    ids.insert(task.path().filename());
  }
  return ids;
}

// A field of a thread's status in /proc, such as "State" or "SigBlk".
std::string status_field(const std::string& thread_id, const std::string& name) {
  std::ifstream status("/proc/self/task/" + thread_id + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return line.substr(name.size() + 1);
  }
  return "";
}

// A stopping signal runs the cleanup in a thread that does not hold it back: the follower
// holds back all four, so that the command's own thread runs it, one signal at a time.
TEST(WrittenFileHash, TheFollowerHoldsBackTheStoppingSignals) {
  const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeros, 0);
  const std::set<std::string> before = thread_ids();
  {
    WrittenFileHash hash(zeros);
    const std::string block(8 << 20, 'x');
    hash.appended(block);
    std::set<std::string> started;
    for (const std::string& id : thread_ids()) {
      if (!before.contains(id)) started.insert(id);
    }
    ASSERT_EQ(started.size(), 1u) << "no follower thread";
    // A new thread holds back every signal until it has set up; the follower has once it
    // sleeps, waiting for more to be written.
    const std::string& follower = *started.begin();
    for (int i = 0; i < 1000 && status_field(follower, "State").find('S') == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    uint64_t blocked = std::stoull(status_field(follower, "SigBlk"), nullptr, 16);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_TRUE(blocked & (uint64_t{1} << (signal_number - 1))) << signal_number;
    }
  }
  // The calling thread holds back nothing more than before.
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(::sigismember(&mask, SIGINT));
  ::close(zeros);
}

}  // namespace
}  // namespace lumora::pkgr
