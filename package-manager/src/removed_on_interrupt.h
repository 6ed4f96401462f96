#pragma once

#include <signal.h>

#include <filesystem>

namespace lumora::pkgr {

// A path that goes when SIGINT, SIGTERM, SIGHUP or SIGQUIT stops the command: it is removed
// before the signal takes its default action, unless the signal was ignored when the command
// started. It stays listed until this object is dropped or released. Without a free slot
// (a few paths at once) or for a path too long to keep, only ordinary unwinding removes it.
class RemovedOnInterrupt {
 public:
  enum class Kind {
    File,            // unlinked
    Tree,            // a directory, removed with everything below it
    EmptyDirectory,  // a directory, removed only when empty, after every file and tree
  };

  RemovedOnInterrupt() = default;
  RemovedOnInterrupt(const std::filesystem::path& path, Kind kind);
  RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept;
  // Releases what this object listed and takes over what `other` listed.
  RemovedOnInterrupt& operator=(RemovedOnInterrupt&& other) noexcept;
  ~RemovedOnInterrupt() { release(); }

  // The path is no longer removed on a signal.
  void release();

 private:
  int slot_ = -1;
};

// Holds back the stopping signals in the calling thread for its scope; a thread started
// meanwhile keeps them held back for good, so that only the command's own thread runs the
// cleanup, one at a time. A signal that arrives meanwhile waits until the scope ends.
class StoppingSignalsBlocked {
 public:
  StoppingSignalsBlocked();
  StoppingSignalsBlocked(const StoppingSignalsBlocked&) = delete;
  StoppingSignalsBlocked& operator=(const StoppingSignalsBlocked&) = delete;
  ~StoppingSignalsBlocked();

 private:
  sigset_t previous_;
};

}  // namespace lumora::pkgr
