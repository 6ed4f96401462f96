/*
 * Keeps all of a connection's deadlines in one watchdog check. While a response is being written
 * the stall clock governs. Otherwise either the single deadline_ moved by expire_after applies or,
 * after hand_to_session, the session's callback does. A deadline that passes shuts down and
 * cancels the socket, which ends the connection.
 */
#include "connection_deadline.h"

#include <algorithm>

#include "connection_timeouts.h"

namespace lumora::core {

using boost::asio::ip::tcp;

void end_connection(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.cancel(ignored);
}

ConnectionDeadline::ConnectionDeadline(Watchdog& watchdog, tcp::socket& socket,
                                       Clock::time_point first)
    : watchdog_(watchdog),
      socket_(socket),
      deadline_(first),
      stall_clock_(watchdog, socket.native_handle(), connection_timeouts().write_stall) {
  // Registers check, first due at `first`; each return from check is the next time it should run.
  watchdog_.watch([this](Clock::time_point now) { return check(now); }, first);
}

void ConnectionDeadline::expire_after(Clock::duration timeout) {
  stall_clock_.stop();
  deadline_ = Clock::now() + timeout;
  watchdog_.wake_by(deadline_);
}

void ConnectionDeadline::hand_to_session(SessionDeadlines deadlines) {
  session_deadlines_ = std::move(deadlines);
}

ConnectionDeadline::Clock::time_point ConnectionDeadline::check(Clock::time_point now) {
  const bool writing = stall_clock_.running();
  // When a due stall clock cannot be renewed, the connection ends and stalled_ is set, which lets
  // the caller log the stall. Returning max stops further checks.
  if (writing && now >= stall_clock_.due() && !stall_clock_.renew(now)) {
    stalled_ = true;
    end_connection(socket_);
    return Clock::time_point::max();
  }
  const Clock::time_point stall_due = writing ? stall_clock_.due() : Clock::time_point::max();
  // The session's deadlines replace deadline_, but a running stall clock still wakes the check at
  // whichever time comes first.
  if (session_deadlines_) return std::min(stall_due, session_deadlines_(now));
  // While a response is being written, deadline_ is not enforced; only the stall clock can end the
  // connection.
  if (writing) return stall_due;
  if (now < deadline_) return deadline_;
  end_connection(socket_);
  return Clock::time_point::max();
}

}  // namespace lumora::core
