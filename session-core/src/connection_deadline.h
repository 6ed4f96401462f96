#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "stall_clock.h"
#include "watchdog.h"

namespace lumora::core {

// Fails every wait on the socket, pending or later, which ends the connection served on it.
void end_connection(boost::asio::ip::tcp::socket& socket);

// A connection with one deadline at a time, as HTTP/1.1 has: once it passes, the
// connection ends. While a response waits for the socket the deadline is its stall
// clock's.
class ConnectionDeadline {
 public:
  using Clock = Watchdog::Clock;

  ConnectionDeadline(Watchdog& watchdog, boost::asio::ip::tcp::socket& socket,
                     Clock::time_point first);
  ConnectionDeadline(const ConnectionDeadline&) = delete;
  ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

  // Also stops the stall clock: the response is out.
  void expire_after(Clock::duration timeout);
  StallClock& stall_clock() { return stall_clock_; }

 private:
  Watchdog& watchdog_;
  Clock::time_point deadline_;
  StallClock stall_clock_;
};

}  // namespace lumora::core
