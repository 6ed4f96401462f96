#include "common/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace lumora {
namespace {

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// 'Z' for a zombie, '\0' when the process is gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ExitStatusText, ExitsAndSignals) {
  EXPECT_EQ(exit_status_text(0), "exit status: 0");
  EXPECT_EQ(exit_status_text(127 << 8), "exit status: 127");
  EXPECT_EQ(exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
  EXPECT_EQ(exit_status_text(SIGTERM), "signal: 15 (SIGTERM)");
  EXPECT_EQ(exit_status_text(SIGABRT | 0x80), "signal: 6 (SIGABRT) (core dumped)");
}

TEST(Child, RunsTheTextThroughShAndWaitsOnce) {
  struct Case {
    const char* text;
    const char* status;
  };
  const Case cases[] = {
      {"exit 3", "exit status: 3"},
      {"", "exit status: 0"},
      {"no-such-command-here 2>/dev/null", "exit status: 127"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
      {"test \"$(printf 'a b')\" = 'a b'", "exit status: 0"},
  };
  for (const Case& c : cases) {
    Child child = Child::spawn(c.text);
    EXPECT_EQ(exit_status_text(child.wait()), c.status) << c.text;
    // A second wait gives the same status without touching the process table.
    EXPECT_EQ(exit_status_text(child.wait()), c.status) << c.text;
  }
}

TEST(Child, ResetsSigpipeToDefault) {
  ::signal(SIGPIPE, SIG_IGN);
  Child child = Child::spawn("kill -PIPE $$; exit 0");
  EXPECT_EQ(exit_status_text(child.wait()), "signal: 13 (SIGPIPE)");
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(Child, ExitedChildStaysUnreapedUntilWaited) {
  Child child = Child::spawn("exit 0");
  ASSERT_TRUE(eventually([&] { return process_state(child.pid()) == 'Z'; }));
  EXPECT_EQ(exit_status_text(child.wait()), "exit status: 0");
  EXPECT_EQ(process_state(child.pid()), '\0');
}

TEST(Child, DestroyingTheHandleKillsAndReapsTheChild) {
  pid_t pid;
  {
    // exec: the shell becomes the sleep, so the kill leaves no grandchild holding the
    // test runner's output open for 30 s.
    Child child = Child::spawn("exec sleep 30");
    pid = child.pid();
    ASSERT_TRUE(process_exists(pid));
  }
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }))
      << "the killed child was left as a zombie";
}

TEST(Child, WaitedChildIsNotSignalledOnDestroy) {
  pid_t pid;
  {
    Child child = Child::spawn("exit 0");
    pid = child.pid();
    child.wait();
  }
  EXPECT_FALSE(process_exists(pid));
}

}  // namespace
}  // namespace lumora
