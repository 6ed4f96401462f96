#include "socket_writes.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

namespace lumora::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

asio::awaitable<bool> writable(tcp::socket& socket) {
  boost::system::error_code error;
  co_await socket.async_wait(tcp::socket::wait_write,
                             asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

// Repeats `attempt`, one non-blocking write that returns what write(2) would, until
// `left` bytes are out, waiting for writability whenever the socket buffer is full.
template <typename Attempt>
asio::awaitable<bool> write_until_done(tcp::socket& socket, uint64_t left, StallClock& stall_clock,
                                       Attempt attempt) {
  while (left > 0) {
    const ssize_t sent = attempt(left);
    if (sent > 0) {
      left -= static_cast<uint64_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      stall_clock.start();
      if (!co_await writable(socket)) co_return false;
    } else {
      co_return false;
    }
  }
  co_return true;
}

// Nagle's algorithm stays on while a file goes out, so that partly filled segments wait to
// be filled: with TCP_NODELAY a single connection carried about 15 % less (measured on
// loopback). Turning TCP_NODELAY back on sends what is left at once.
class NagleWhileSending {
 public:
  explicit NagleWhileSending(tcp::socket& socket) : socket_(socket) { no_delay(false); }
  NagleWhileSending(const NagleWhileSending&) = delete;
  NagleWhileSending& operator=(const NagleWhileSending&) = delete;
  ~NagleWhileSending() { no_delay(true); }

 private:
  void no_delay(bool on) {
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(on), ignored);
  }

  tcp::socket& socket_;
};

}  // namespace

asio::awaitable<bool> send_all(tcp::socket& socket, std::string_view bytes, StallClock& stall_clock,
                               bool more_follows) {
  const int flags = MSG_NOSIGNAL | (more_follows ? MSG_MORE : 0);
  co_return co_await write_until_done(socket, bytes.size(), stall_clock, [&](uint64_t left) {
    return ::send(socket.native_handle(), bytes.data() + (bytes.size() - left), left, flags);
  });
}

asio::awaitable<std::optional<size_t>> send_some(tcp::socket& socket, std::string_view bytes,
                                                 StallClock& stall_clock) {
  while (true) {
    const ssize_t sent = ::send(socket.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) co_return static_cast<size_t>(sent);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return std::nullopt;
    stall_clock.start();
    if (!co_await writable(socket)) co_return std::nullopt;
  }
}

asio::awaitable<bool> send_file(tcp::socket& socket, int file, uint64_t offset, uint64_t length,
                                StallClock& stall_clock) {
  const NagleWhileSending nagle(socket);
  auto position = static_cast<off_t>(offset);
  co_return co_await write_until_done(socket, length, stall_clock, [&](uint64_t left) {
    return ::sendfile(socket.native_handle(), file, &position, left);
  });
}

}  // namespace lumora::core
