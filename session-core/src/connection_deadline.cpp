#include "connection_deadline.h"

namespace lumora::core {

using boost::asio::ip::tcp;

void end_connection(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.cancel(ignored);
}

ConnectionDeadline::ConnectionDeadline(Watchdog& watchdog, tcp::socket& socket,
                                       Clock::time_point first)
    : watchdog_(watchdog), deadline_(first) {
  watchdog_.watch(
      [this, &socket](Clock::time_point now) {
        if (now < deadline_) return deadline_;
        end_connection(socket);
        return Clock::time_point::max();
      },
      first);
}

void ConnectionDeadline::expire_after(Clock::duration timeout) {
  deadline_ = Clock::now() + timeout;
  watchdog_.wake_by(deadline_);
}

}  // namespace lumora::core
