#include "removed_on_interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

namespace lumora::pkgr {

namespace {

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The paths listed, for the signal handler: it may only call async-signal-safe functions, so
// the paths wait in fixed buffers. `state` says what the slot holds and is set only once the
// path is in place.
enum State : int { kFree, kFilling, kFile, kTree, kEmptyDirectory };
struct Slot {
  std::atomic<int> state = kFree;
  char path[PATH_MAX];
};
Slot slots[8];

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Directories nested deeper than this stay behind for the next command to remove; the limit
// bounds the stack that the handler uses.
constexpr int kDeepestLevel = 64;

// Removes the entries of the open directory `dir`, with calls that are async-signal-safe and
// no allocation.
void remove_entries(int dir, int level) {
  alignas(dirent64) char buffer[1024];
  for (;;) {
    ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t offset = 0; offset < got;) {
      auto* entry = reinterpret_cast<dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      if (::unlinkat(dir, name, 0) == 0 || errno != EISDIR) continue;
      if (level < kDeepestLevel) {
        int below = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) {
          remove_entries(below, level + 1);
          ::close(below);
        }
      }
      ::unlinkat(dir, name, AT_REMOVEDIR);
    }
  }
}

void remove_tree(const char* path) {
  int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  remove_entries(dir, 1);
  ::close(dir);
  ::rmdir(path);
}

extern "C" void remove_listed_and_stop(int signal_number) {
  int saved_errno = errno;
  for (Slot& slot : slots) {
    int state = slot.state.load();
    if (state == kFile) ::unlink(slot.path);
    if (state == kTree) remove_tree(slot.path);
  }
  // A directory that held what was just removed is empty only now.
  for (Slot& slot : slots) {
    if (slot.state.load() == kEmptyDirectory) ::rmdir(slot.path);
  }
  errno = saved_errno;
  // Blocked while this handler runs: delivered with its default action once it returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

sigset_t stopping_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kStoppingSignals) sigaddset(&set, signal_number);
  return set;
}

State state_of(RemovedOnInterrupt::Kind kind) {
  switch (kind) {
    case RemovedOnInterrupt::Kind::File: return kFile;
    case RemovedOnInterrupt::Kind::Tree: return kTree;
    case RemovedOnInterrupt::Kind::EmptyDirectory: return kEmptyDirectory;
  }
  return kFree;
}

void install_signal_handlers_once() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = remove_listed_and_stop;
    // One cleanup at a time, whichever of the signals comes first.
    action.sa_mask = stopping_signals();
    for (int signal_number : kStoppingSignals) {
      struct sigaction previous {};
      ::sigaction(signal_number, nullptr, &previous);
      // A signal that the parent set to be ignored stays ignored.
      if (previous.sa_handler == SIG_IGN) continue;
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const std::filesystem::path& path, Kind kind) {
  install_signal_handlers_once();
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
    slots[i].state.store(state_of(kind));
    slot_ = i;
    return;
  }
}

RemovedOnInterrupt::RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

RemovedOnInterrupt& RemovedOnInterrupt::operator=(RemovedOnInterrupt&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void RemovedOnInterrupt::release() {
  if (slot_ >= 0) slots[std::exchange(slot_, -1)].state.store(kFree);
}

StoppingSignalsBlocked::StoppingSignalsBlocked() {
  sigset_t blocked = stopping_signals();
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

StoppingSignalsBlocked::~StoppingSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace lumora::pkgr
