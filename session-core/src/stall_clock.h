#pragma once

#include <cstdint>
#include <optional>

#include "watchdog.h"

namespace lumora::core {

// What a response moves within the write-stall time unless less is left to send: a reader
// that takes a byte now and then holds its response as long as one that takes none.
constexpr uint64_t kStallProgress = 16 * 1024;

// One window of the write-stall time, opened at a count of bytes moved. Once it is over, the
// response has stalled unless the count has grown by kStallProgress, and then a new window
// opens from there. The stall clock and each HTTP/2 stream keep such windows, each in a count
// of its own: the stall clock the bytes of the connection the peer acknowledged, whichever
// streams they carry; a stream its own body bytes handed to DATA frames.
class ProgressWindow {
 public:
  using Clock = Watchdog::Clock;

  ProgressWindow() = default;
  ProgressWindow(Clock::time_point opened, uint64_t moved) : opened_(opened), moved_(moved) {}

  Clock::time_point due(Clock::duration length) const { return opened_ + length; }
  // Once due: whether `moved` is far enough on, in which case the next window opens at `now`.
  bool renew(Clock::time_point now, uint64_t moved) {
    if (moved - moved_ < kStallProgress) return false;
    opened_ = now;
    moved_ = moved;
    return true;
  }

 private:
  Clock::time_point opened_{};
  uint64_t moved_ = 0;
};

// The write-stall clock of a connection. A response (HTTP/2: the frames the session has to
// send, until it has none) starts it when it first waits for the socket. It runs out unless
// the peer acknowledges kStallProgress bytes within the write-stall time and starts again
// each time the peer has: bytes the kernel merely takes into a growing send buffer do not
// count.
class StallClock {
 public:
  using Clock = Watchdog::Clock;

  // `socket` is a connected TCP socket's descriptor.
  StallClock(Watchdog& watchdog, int socket, Clock::duration timeout);

  // Before each wait for the socket; starts the clock unless it runs.
  void start();
  // The response has been written (or abandoned).
  void stop() { window_.reset(); }

  bool running() const { return window_.has_value(); }
  // When the running clock runs out.
  Clock::time_point due() const { return window_->due(timeout_); }
  // Once due: whether the peer has taken enough, in which case the clock starts again at `now`.
  bool renew(Clock::time_point now);

 private:
  Watchdog& watchdog_;
  int socket_;
  Clock::duration timeout_;
  // Counted in bytes the peer acknowledged.
  std::optional<ProgressWindow> window_;
};

}  // namespace lumora::core
