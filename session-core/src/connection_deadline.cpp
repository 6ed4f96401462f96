#include "connection_deadline.h"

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
      deadline_(first),
      stall_clock_(watchdog, socket.native_handle(), connection_timeouts().write_stall) {
  watchdog_.watch(
      [this, &socket](Clock::time_point now) {
        if (stall_clock_.running()) {
          if (now < stall_clock_.due() || stall_clock_.renew(now)) return stall_clock_.due();
        } else if (now < deadline_) {
          return deadline_;
        }
        end_connection(socket);
        return Clock::time_point::max();
      },
      first);
}

void ConnectionDeadline::expire_after(Clock::duration timeout) {
  stall_clock_.stop();
  deadline_ = Clock::now() + timeout;
  watchdog_.wake_by(deadline_);
}

}  // namespace lumora::core
