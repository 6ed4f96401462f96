#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <functional>

#include "stall_clock.h"
#include "watchdog.h"

namespace lumora::core {

// Fails every wait on the socket, pending or later, which ends the connection served on it.
void end_connection(boost::asio::ip::tcp::socket& socket);

// The deadlines of a connection, all kept by one check of its watchdog: the stall clock
// while a response waits for the socket, which ends the connection when it runs out, and
// besides it either one deadline at a time, as HTTP/1.1 has, or the deadlines an HTTP/2
// session keeps for its requests and streams.
class ConnectionDeadline {
 public:
  using Clock = Watchdog::Clock;
  // Acts on the session's deadlines passed by `now`; returns when the next one passes,
  // Clock::time_point::max() for none.
  using SessionDeadlines = std::function<Clock::time_point(Clock::time_point now)>;

  // The connection ends at `first` unless told otherwise before.
  ConnectionDeadline(Watchdog& watchdog, boost::asio::ip::tcp::socket& socket,
                     Clock::time_point first);
  ConnectionDeadline(const ConnectionDeadline&) = delete;
  ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

  // The one deadline, which waits while a response is written. Also stops the stall
  // clock: the response is out.
  void expire_after(Clock::duration timeout);
  // From now on the session's deadlines take the one deadline's place; `deadlines` is
  // called for as long as the connection is served.
  void hand_to_session(SessionDeadlines deadlines);
  // Makes the check run by `when` at the latest.
  void wake_by(Clock::time_point when) { watchdog_.wake_by(when); }

  StallClock& stall_clock() { return stall_clock_; }
  // Whether the stall clock ran out, which ended the connection.
  bool stalled() const { return stalled_; }

 private:
  Clock::time_point check(Clock::time_point now);

  Watchdog& watchdog_;
  boost::asio::ip::tcp::socket& socket_;
  Clock::time_point deadline_;
  SessionDeadlines session_deadlines_;
  StallClock stall_clock_;
  bool stalled_ = false;
};

}  // namespace lumora::core
