/*
 * Starts shell commands as child processes and turns their wait statuses into text. spawn runs the
 * text through `sh -c` with posix_spawnp. In the child, SIGPIPE goes back to its default action
 * and the signal mask is cleared. The returned Child owns the pid until wait collects it, and
 * kill_on_destroy_ marks that ownership. wait clears the flag after reaping and keeps the status,
 * the move constructor hands the flag over, and the destructor of a handle that still owns the
 * child kills and reaps it.
 */
#include "child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

// Passed to posix_spawnp so the child gets this process's current environment.
extern char** environ;

namespace lumora {

namespace {

// Any signal not listed gives nullptr, and exit_status_text then prints only the number.
const char* signal_name(int signal) {
  switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGSTKFLT: return "SIGSTKFLT";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGPWR: return "SIGPWR";
    case SIGSYS: return "SIGSYS";
    default: return nullptr;
  }
}

std::system_error os_error(int code) {
  return std::system_error(code, std::generic_category());
}

}  // namespace

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    std::string text = "signal: " + std::to_string(signal);
    if (const char* name = signal_name(signal)) text += std::string(" (") + name + ")";
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  // A status that is neither an exit nor a signal death, such as one for a stopped child, is shown
  // as its raw integer.
  return "unrecognized wait status: " + std::to_string(wait_status);
}

Child Child::spawn(std::string_view command_text) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored SIGPIPE would stay ignored across exec, so it is reset to default in the child; the
  // empty mask unblocks any signal this process has blocked.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // posix_spawnp takes mutable char* arguments, so the text and the two literals are copied into
  // writable buffers that live until the call returns.
  std::string text(command_text);
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, text.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno, so result itself is thrown; the
  // attributes are destroyed first so a failure releases them too.
  const int result = ::posix_spawnp(&pid, "sh", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) throw os_error(result);
  return Child(pid);
}

// The moved-from handle no longer owns the child, so only one destructor can kill it and only one
// wait reaps it.
Child::Child(Child&& other) noexcept
    : pid_(other.pid_), kill_on_destroy_(other.kill_on_destroy_), status_(other.status_) {
  other.kill_on_destroy_ = false;
}

Child::~Child() {
  if (!kill_on_destroy_) return;
  ::kill(pid_, SIGKILL);
  // Reap by pid alone, so no other child's status is taken from its owner.
  std::thread([pid = pid_] {
    // waitpid is retried only when a signal interrupts it; the detached thread ends once the child
    // is reaped or waitpid fails for another reason.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int Child::wait() {
  // Once the child has been reaped, the saved status is returned without another waitpid, because
  // the pid no longer belongs to this child.
  if (!kill_on_destroy_) return status_;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) throw os_error(errno);
  status_ = status;
  kill_on_destroy_ = false;
  return status_;
}

}  // namespace lumora
