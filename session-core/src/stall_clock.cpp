#include "stall_clock.h"

// The kernel's own tcp_info: the C library's lacks the count of acknowledged bytes.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumora::core {

namespace {

// Bytes of the connection's stream the peer has acknowledged so far.
std::optional<uint64_t> bytes_acknowledged(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return info.tcpi_bytes_acked;
}

}  // namespace

StallClock::StallClock(Watchdog& watchdog, int socket, Clock::duration timeout)
    : watchdog_(watchdog), socket_(socket), timeout_(timeout) {}

void StallClock::start() {
  if (window_) return;
  window_.emplace(Clock::now(), bytes_acknowledged(socket_).value_or(0));
  watchdog_.wake_by(due());
}

bool StallClock::renew(Clock::time_point now) {
  const std::optional<uint64_t> acknowledged = bytes_acknowledged(socket_);
  return acknowledged && window_->renew(now, *acknowledged);
}

}  // namespace lumora::core
