#include "server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access_log.h"
#include "common/connection_failure.h"
#include "common/log.h"
#include "common/os_error.h"
#include "common/runtime.h"
#include "connection_deadline.h"
#include "connection_timeouts.h"
#include "descriptor_reserve.h"
#include "http1_connection.h"
#include "http2_connection.h"

namespace lumora::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view kLogTarget = "lumora_core::server";
// A connection's failure is logged under the access lines' target.
constexpr std::string_view kConnectionLogTarget = "lumora::server";

// $HOME as it is, even empty; else the password database entry of the real user. Not
// lumora-pkgr's lookup, which passes over an empty HOME.
std::optional<std::string> home_directory() {
  // A set HOME wins even when empty; an empty one later yields a relative web root.
  if (const char* home = std::getenv("HOME")) return std::string(home);
  const long stated = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf can report no limit (-1), in which case 512 bytes is used.
  std::vector<char> buffer(stated > 0 ? static_cast<size_t>(stated) : 512);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

// "/home/u/" and "/home/u" both give "/home/u/.local/share/lumora"; an empty home gives
// ".local/share/lumora", relative to the working directory.
std::string web_root_under(const std::string& home) {
  constexpr std::string_view kWebRoot = ".local/share/lumora";
  if (home.empty()) return std::string(kWebRoot);
  return home + (home.back() == '/' ? "" : "/") + std::string(kWebRoot);
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

tcp::acceptor bind_listener(const asio::any_io_executor& executor, uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  tcp::acceptor acceptor(executor);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  // Each step runs only if the previous one succeeded, so the first failure's code reaches the
  // fatal message.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    fatal("error binding to " + endpoint_text(endpoint) +
          ": error creating server listener: " + os_error_text(error.value()));
  }
  return acceptor;
}

// Refused, aborted or reset before accept returned: the client is gone, nothing to report.
bool is_connection_error(const boost::system::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
         error == asio::error::connection_refused;
}

// The wait's error, such as cancellation, is discarded; callers only need the delay.
asio::awaitable<void> wait_a_second(asio::steady_timer& timer) {
  timer.expires_after(std::chrono::seconds(1));
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// Reads until the first bytes show whether the client opened with the HTTP/2 preface.
asio::awaitable<void> serve_connection(tcp::socket socket,
                                       std::shared_ptr<const std::string> web_root) {
  const Watchdog::Clock::time_point opened = Watchdog::Clock::now();
  Watchdog watchdog(socket.get_executor());
  // The connection's deadline is the head timeout counted from when it opened.
  ConnectionDeadline deadline(watchdog, socket, opened + connection_timeouts().head);
  boost::system::error_code error;
  socket.set_option(tcp::no_delay(true), error);
  // The descriptor is made non-blocking, so direct system calls on it return at once instead of
  // holding the worker; an error left here drops the connection.
  socket.native_non_blocking(true, error);
  if (error) co_return;
  std::string client;
  // The peer address is looked up only for the access log.
  if (access_log_enabled()) {
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (!error) client = endpoint_text(peer);
  }

  boost::beast::flat_buffer received;
  while (true) {
    const size_t got = co_await socket.async_read_some(
        received.prepare(4096), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    received.commit(got);
    const std::string_view bytes(static_cast<const char*>(received.data().data()), received.size());
    // Only as many bytes as have arrived are compared. A short read that matches the preface's
    // start so far fires neither branch, and reading continues; one differing byte means HTTP/1.
    const size_t compared = std::min(bytes.size(), kHttp2Preface.size());
    if (bytes.substr(0, compared) != kHttp2Preface.substr(0, compared)) {
      // The buffer is moved so the HTTP/1 handler parses the bytes already read.
      co_await serve_http1(socket, std::move(received), std::move(web_root), std::move(client),
                           deadline);
      co_return;
    }
    if (compared == kHttp2Preface.size()) {
      // The HTTP/2 side gets every byte read so far, the preface and anything after it, as a
      // string.
      co_await serve_http2(socket, std::string(bytes), std::move(web_root), std::move(client),
                           deadline, opened);
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> start_server(uint16_t port) {
  const std::optional<std::string> home = home_directory();
  if (!home) {
    log::error(kLogTarget, "无法获取用户主目录");
    fatal("无法获取用户主目录");
  }
  // Shared, so every connection's coroutine can hold the root string.
  const auto web_root = std::make_shared<const std::string>(web_root_under(*home));
  log::info(kLogTarget, "启动服务器: http://127.0.0.1:" + std::to_string(port));

  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor = bind_listener(executor, port);
  log::info(kLogTarget, "listening on http://" + endpoint_text(acceptor.local_endpoint()));

  const DescriptorReserve reserve(acceptor.native_handle());
  // Set once a connection took a reserved descriptor: accepting then pauses, looking again
  // every second, until the reserve is whole again.
  bool paused = false;
  asio::steady_timer pause(executor);
  while (true) {
    // While paused, no accept is issued; reserve.reached is asked once a second, and accepting
    // resumes when it reports false.
    if (paused) {
      if (reserve.reached(acceptor.native_handle())) {
        co_await wait_a_second(pause);
        continue;
      }
      paused = false;
      log::info(kLogTarget, "accept resumed");
    }
    boost::system::error_code error;
    tcp::socket accepted =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (!error) {
      // A connection that took a reserved descriptor is still served; only further accepts pause.
      if (reserve.taken_by(accepted.native_handle())) {
        paused = true;
        log::warn(kLogTarget, "accept paused: open file descriptors near the limit of " +
                                  std::to_string(reserve.limit()));
      }
      serve_on_worker(
          std::move(accepted),
          [&](tcp::socket socket) { return serve_connection(std::move(socket), web_root); },
          [](std::exception_ptr failure) {
            log_connection_failure(kConnectionLogTarget, std::move(failure));
          });
      continue;
    }
    // Clients gone before accept completed are skipped at once; other errors are logged and
    // followed by a one-second wait, so a lasting failure cannot spin the loop.
    if (is_connection_error(error)) continue;
    log::error(kLogTarget, "accept error: " + os_error_text(error.value()));
    co_await wait_a_second(pause);
  }
}

}  // namespace lumora::core
