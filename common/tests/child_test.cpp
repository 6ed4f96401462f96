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

// The process's command name, empty when it is gone.
std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

using Clock = std::chrono::steady_clock;

// Whether `condition` comes true before `deadline`, which may have passed already.
bool holds_before(Clock::time_point deadline, const std::function<bool()>& condition) {
  for (;;) {
    const bool late = Clock::now() >= deadline;  // read before the check it dates
    if (condition()) return !late;
    if (late) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool eventually(const std::function<bool()>& condition) {
  return holds_before(Clock::now() + std::chrono::seconds(5), condition);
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
  Clock::time_point deadline;
  {
    // exec: the shell becomes the sleep, so the kill leaves no grandchild holding the
    // test runner's output open for 30 s. The sleep ignores the signals that ask politely.
    Child child = Child::spawn("trap '' HUP INT TERM; exec sleep 30");
    pid = child.pid();
    ASSERT_TRUE(eventually([&] { return process_name(pid) == "sleep"; }));
    // Long before the sleep would end: gone by then means killed, not waited for.
    deadline = Clock::now() + std::chrono::seconds(5);
  }
  // A zombie still answers kill(pid, 0): gone means reaped as well.
  EXPECT_TRUE(holds_before(deadline, [&] { return !process_exists(pid); }))
      << (!process_exists(pid)        ? "the child ended only when the sleep did"
          : process_state(pid) == 'Z' ? "the killed child was left as a zombie"
                                      : "the child is still running");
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
