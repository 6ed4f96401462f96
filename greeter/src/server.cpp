#include "server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "common/connection_failure.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/timeout_second.h"
#include "io_error.h"
#include "ipc.h"
#include "page.h"
#include "websocket_accept.h"

namespace lumora::greet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "lumora_greet::server";

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Uses the request's HTTP version and copies its keep-alive state, so an HTTP/1.0 request or one
// with "Connection: close" gets its connection shut after the response.
Response make_response(const Request& request, http::status status) {
  Response response(status, request.version());
  response.keep_alive(request.keep_alive());
  return response;
}

Response method_not_allowed(const Request& request) {
  Response response = make_response(request, http::status::method_not_allowed);
  // Lists the two methods accepted at both "/" and "/ws".
  response.set(http::field::allow, "GET,HEAD");
  return response;
}

Response text_response(const Request& request, http::status status, std::string body) {
  Response response = make_response(request, status);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(body);
  return response;
}

Response page_response(const Request& request, const std::string& page_text) {
  Response response = make_response(request, http::status::ok);
  response.set(http::field::content_type, "text/html; charset=utf-8");
  // Reads the environment on every request rather than once, so each served page shows the current
  // value.
  response.body() = render_page(page_text, session_command_value());
  return response;
}

// A missing header gives an empty view; for example, a missing Upgrade header then fails the
// "websocket" comparison and a missing version fails the "13" check.
std::string_view header(const Request& request, http::field name) {
  const auto found = request.find(name);
  return found == request.end() ? std::string_view{} : std::string_view(found->value());
}

bool iequals(std::string_view a, std::string_view b) {
  // Exact match ignoring case: "WebSocket" passes, "websocket, h2c" does not.
  return a.size() == b.size() && beast::iequals(a, b);
}

// The upgrade checks, in the order a client learns about them; nothing when all pass.
std::optional<Response> refuse_upgrade(const Request& request) {
  // HEAD also reaches this point, because the caller lets GET and HEAD through, so a HEAD to "/ws"
  // is refused here with 405.
  if (request.method() != http::verb::get)
    return text_response(request, http::status::method_not_allowed, "Request method must be `GET`");
  std::string connection(header(request, http::field::connection));
  for (char& c : connection) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The header is lowercased and searched as a substring, so a list such as "keep-alive, Upgrade"
  // passes.
  if (connection.find("upgrade") == std::string::npos)
    return text_response(request, http::status::bad_request,
                         "Connection header did not include 'upgrade'");
  if (!iequals(header(request, http::field::upgrade), "websocket"))
    return text_response(request, http::status::bad_request,
                         "`Upgrade` header did not include 'websocket'");
  // Only the header's presence is checked; its value is not examined here.
  if (request.find(http::field::sec_websocket_key) == request.end())
    return text_response(request, http::status::bad_request, "`Sec-WebSocket-Key` header missing");
  // Must be exactly "13"; for example "13, 8" is refused.
  if (header(request, http::field::sec_websocket_version) != "13")
    return text_response(request, http::status::bad_request,
                         "`Sec-WebSocket-Version` header did not include '13'");
  return std::nullopt;
}

// The handshake request in the one form the WebSocket layer accepts, once our own checks
// (more lenient about versions, header lists and key lengths) have passed. The key is a
// stand-in: the answer carries the accept value of the client's own key.
Request handshake_request(const Request& request) {
  // Keeps the client's target and uses HTTP/1.1; the Host header is copied, and it comes through
  // empty when the client sent none.
  Request handshake(http::verb::get, request.target(), 11);
  handshake.set(http::field::host, header(request, http::field::host));
  handshake.set(http::field::connection, "upgrade");
  handshake.set(http::field::upgrade, "websocket");
  handshake.set(http::field::sec_websocket_key, "AAAAAAAAAAAAAAAAAAAAAA==");
  handshake.set(http::field::sec_websocket_version, "13");
  return handshake;
}

// One accepted WebSocket: its own greetd connection and conversation. Dropping both on the
// way out closes them without a close message.
asio::awaitable<void> handle_socket(WebSocket socket) {
  // Held in an optional so a greetd connection failure just logs and drops the WebSocket; the
  // socket lives in this frame, which outlives handle_websocket's reference to it.
  std::optional<greetd::Socket> greetd;
  try {
    greetd.emplace(co_await connect_to_greetd());
  } catch (const IpcError& error) {
    log::error(kTarget, std::string("无法连接到 greetd: ") + error.what());
    co_return;
  }
  try {
    co_await handle_websocket(std::move(socket), *greetd);
  } catch (const IpcError& error) {
    log::error(kTarget, std::string("WebSocket 处理错误: ") + error.what());
  }
}

asio::awaitable<void> websocket_handler(beast::tcp_stream stream, const Request& request) {
  WebSocket socket(std::move(stream));
  // The same 64 MiB bound as the greetd codec puts on responses.
  socket.read_message_max(64 * 1024 * 1024);
  socket.set_option(websocket::stream_base::decorator(
      [accept = websocket_accept(header(request, http::field::sec_websocket_key))](
          websocket::response_type& response) {
        response.set(http::field::sec_websocket_accept, accept);
      }));
  boost::system::error_code error;
  co_await socket.async_accept(handshake_request(request),
                               asio::redirect_error(asio::use_awaitable, error));
  // A failed handshake drops the connection without logging anything.
  if (error) co_return;
  co_await handle_socket(std::move(socket));
}

// Writes the response; for HEAD only its head, which still gives the body's length.
asio::awaitable<bool> write_response(beast::tcp_stream& stream, Response& response,
                                     bool head_only) {
  // Sets Content-Length from the body before the head is copied for HEAD, which is how a HEAD
  // response still reports the body's size.
  response.prepare_payload();
  boost::system::error_code error;
  if (head_only) {
    http::response<http::empty_body> head(response.base());
    co_await http::async_write(stream, head, asio::redirect_error(asio::use_awaitable, error));
  } else {
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
  }
  // False on any write error, including the deadline, which tells the caller to drop the
  // connection.
  co_return !error;
}

// Each request must arrive whole within `timeout` of the connection's opening or of the
// previous response, and each response must be written whole within `timeout` of its request,
// so that neither half-sent requests nor clients that never read can hold every descriptor.
// A WebSocket keeps no deadline: a login page may stay open as long as the screen shows it.
asio::awaitable<void> serve_connection(tcp::socket socket,
                                       std::shared_ptr<const std::string> page_text,
                                       std::chrono::steady_clock::duration timeout) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    Request request;
    boost::system::error_code read_error;
    // The deadline covers only the read; it is cleared straight after, so the page is not rendered
    // under it and a stream handed to the WebSocket carries no expiry.
    stream.expires_after(timeout);
    co_await http::async_read(stream, buffer, request,
                              asio::redirect_error(asio::use_awaitable, read_error));
    stream.expires_never();
    // Any read failure, whether a timeout, the client closing, or a malformed request, ends the
    // connection silently.
    if (read_error) co_return;

    const std::string_view target = request.target();
    // The query is ignored: "/?x=1" serves the page and "/ws?x" goes to the WebSocket.
    const std::string_view path = target.substr(0, target.find('?'));
    const bool readable =
        request.method() == http::verb::get || request.method() == http::verb::head;
    Response response;
    if (path == "/") {
      response = readable ? page_response(request, *page_text) : method_not_allowed(request);
    } else if (path == "/ws") {
      if (!readable) {
        response = method_not_allowed(request);
      } else if (auto refusal = refuse_upgrade(request)) {
        response = std::move(*refusal);
      } else {
        // The stream is moved into the WebSocket, so this connection's HTTP loop ends here
        // whatever the conversation does.
        co_await websocket_handler(std::move(stream), request);
        co_return;
      }
    } else {
      // Any other path gets 404 with an empty body.
      response = make_response(request, http::status::not_found);
    }
    stream.expires_after(timeout);
    if (!co_await write_response(stream, response, request.method() == http::verb::head)) co_return;
    // Closing only the sending side lets the client read the whole response; the socket itself
    // closes when this frame ends.
    if (!response.keep_alive()) {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

// Errors that only say this one connection broke before it was taken.
bool connection_already_broken(const beast::error_code& error) {
  // Accept errors caused by a peer that gave up before being accepted are skipped without a log or
  // a pause.
  return error == asio::error::connection_aborted || error == asio::error::connection_reset;
}

}  // namespace

asio::awaitable<IpcError> run_server(std::uint16_t port, std::string page_text) {
  // One immutable copy of the page text, shared by every connection without copying it again.
  const auto shared_page = std::make_shared<const std::string>(std::move(page_text));
  const std::chrono::steady_clock::duration request_timeout = 30 * timeout_second();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  log::info(kTarget, "正在绑定TCP监听端口: " + address);

  tcp::acceptor acceptor(co_await asio::this_coro::executor);
  // Loopback only, so nothing outside this machine can reach the page or the greetd bridge.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  beast::error_code error;
  acceptor.open(endpoint.protocol(), error);
  // Each step runs only if the one before succeeded, so the first failure is what gets reported;
  // reuse_address lets a restarted greeter bind the port while earlier connections are still in
  // TIME_WAIT.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    const std::string text = io_error_text(error);
    log::error(kTarget, "无法绑定端口 " + std::to_string(port) + ": " + text);
    // This is run_server's only return; once listening it never returns.
    co_return IpcError::protocol(text);
  }
  log::info(kTarget, "服务器启动成功，监听端口: " + std::to_string(port));
  for (;;) {
    boost::system::error_code accept_error;
    tcp::socket accepted =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, accept_error));
    if (!accept_error) {
      serve_on_worker(
          std::move(accepted),
          [&](tcp::socket socket) {
            return serve_connection(std::move(socket), shared_page, request_timeout);
          },
          [](std::exception_ptr failure) { log_connection_failure(kTarget, std::move(failure)); });
    } else if (!connection_already_broken(accept_error)) {
      log::error(kTarget, "accept error: " + io_error_text(accept_error));
      // Other accept errors are logged and followed by a one-second pause before the next accept,
      // so an error that keeps recurring does not spin the loop.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::seconds(1));
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
}

}  // namespace lumora::greet
