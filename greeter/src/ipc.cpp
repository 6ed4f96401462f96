/*
 * Bridges one page's WebSocket conversation and one greetd connection. handle_websocket wraps the
 * socket in a PageSocket whose end callback closes the greetd socket, then loops strictly in turn:
 * receive a page message, parse it, convert it with ws_to_ipc, do one request-and-response
 * exchange with greetd through ask_greetd, convert the answer with ipc_to_ws and send it back.
 * Codec failures become IpcError in exchange, and a greetd Error is followed by a CancelSession
 * exchange before the page is answered. When the page ends while greetd holds a request, the
 * broken exchange is not reported as a greetd failure; the loop skips ahead to how the page ended.
 */
#include "ipc.h"

#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "common/json_error.h"
#include "common/utf8.h"
#include "io_error.h"

namespace lumora::greet {

namespace asio = boost::asio;

namespace {

// Longest path a Unix socket address holds, its terminating zero excluded.
constexpr size_t kMaxSocketPath = 107;

// One full round trip: the request is written completely before its response is read, and any
// GreetdCodecError, including EOF, becomes IpcError::ipc so callers catch a single type.
asio::awaitable<greetd::Response> exchange(greetd::Socket& greetd, greetd::Request request) {
  try {
    co_await greetd::write_request(greetd, std::move(request));
    co_return co_await greetd::read_response(greetd);
  } catch (const GreetdCodecError& error) {
    throw IpcError::ipc(error);
  }
}

// greetd's answer to the request, or nothing when the page went while greetd had it.
asio::awaitable<std::optional<greetd::Response>> ask_greetd(greetd::Socket& greetd,
                                                            greetd::Request request,
                                                            const PageSocket& page) {
  try {
    greetd::Response response = co_await exchange(greetd, std::move(request));
    // The cancel's own response is discarded and the page still gets the original Error; if the
    // cancel exchange fails, the handler below treats it like any other failed exchange.
    if (std::holds_alternative<greetd::Error>(response.body)) {
      // greetd keeps a failed session half-configured and refuses every later
      // create_session on this connection until it is cancelled.
      co_await exchange(greetd, {greetd::CancelSession{}});
    }
    co_return response;
  } catch (const IpcError&) {
    // The page's on_end callback closes the greetd socket, so a page that goes mid-exchange makes
    // the pending write or read fail; ended() separates that case from a real greetd failure,
    // which is rethrown.
    if (page.ended()) co_return std::nullopt;
    throw;
  }
}

// Only JSON errors are translated, into IpcError::serialization; anything else
// WsMessage::from_json throws passes through unchanged.
WsMessage read_message(std::string_view text) {
  try {
    return WsMessage::from_json(text);
  } catch (const json::Error& error) {
    throw IpcError::serialization(error.what());
  }
}

// greetd's kinds of prompt as the page names them.
std::string message_type_text(const std::string& auth_message_type) {
  std::string text = auth_message_type;
  // For example "secret" becomes "SECRET"; the cast to unsigned char keeps std::toupper defined
  // for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

asio::awaitable<greetd::Socket> connect_to_greetd() {
  const char* path = std::getenv("GREETD_SOCK");
  // An unset variable and a value that is not UTF-8 are both refused here, before any connect is
  // attempted.
  if (path == nullptr || !is_valid_utf8(path))
    throw IpcError::protocol("GREETD_SOCK 环境变量未设置");
  // For example a 108-byte path is refused without connecting, since it cannot fit in the socket
  // address.
  if (std::strlen(path) > kMaxSocketPath)
    throw IpcError::connection("path must be shorter than SUN_LEN");
  greetd::Socket socket(co_await asio::this_coro::executor);
  boost::system::error_code error;
  co_await socket.async_connect(asio::local::stream_protocol::endpoint(path),
                                asio::redirect_error(asio::use_awaitable, error));
  if (error) throw IpcError::connection(io_error_text(error));
  co_return socket;
}

asio::awaitable<void> handle_websocket(WebSocket socket, greetd::Socket& greetd) {
  // Capturing greetd by reference holds because the caller owns it and awaits this coroutine;
  // errors from closing are ignored.
  PageSocket page(std::move(socket), [&greetd] {
    boost::system::error_code ignored;
    greetd.close(ignored);
  });
  for (;;) {
    // A page that sends non-JSON, or whose side has ended, makes this throw and ends the
    // conversation through the caller.
    WsMessage message = read_message(co_await page.receive());
    // Taken before the message is moved into ws_to_ipc below, which leaves its fields empty.
    const bool starts_session = std::holds_alternative<StartSession>(message.body);
    const std::optional<greetd::Response> response =
        co_await ask_greetd(greetd, ws_to_ipc(std::move(message)), page);
    if (!response) {
      // How the page went is what ends the conversation.
      page.skip_to_end();
      continue;
    }
    const std::string answer = ipc_to_ws(*response).to_json();
    // ::_exit runs no destructors, so neither socket is closed gracefully, and the computed answer
    // is never sent to the page.
    if (starts_session && std::holds_alternative<greetd::Success>(response->body)) {
      // greetd runs the session once the greeter is gone.
      ::_exit(0);
    }
    co_await page.send(answer);
  }
}

// Maps AuthRequest to CreateSession, AuthResponse to PostAuthMessageResponse and StartSession to
// StartSession, moving each string over; every other WsMessage alternative is rejected.
greetd::Request ws_to_ipc(WsMessage message) {
  if (auto* request = std::get_if<AuthRequest>(&message.body))
    return {greetd::CreateSession{std::move(request->username)}};
  if (auto* response = std::get_if<AuthResponse>(&message.body))
    return {greetd::PostAuthMessageResponse{std::move(response->response)}};
  if (auto* start = std::get_if<StartSession>(&message.body))
    return {greetd::StartSession{std::move(start->cmd), std::move(start->env)}};
  throw IpcError::protocol("无效的 WebSocket 消息类型");
}

// Error keeps only its description, so an auth_error and a plain error look the same to the page;
// Success is the only alternative left and becomes AuthSuccess.
WsMessage ipc_to_ws(const greetd::Response& response) {
  if (const auto* error = std::get_if<greetd::Error>(&response.body))
    return {AuthError{error->description}};
  if (const auto* prompt = std::get_if<greetd::AuthMessage>(&response.body))
    return {AuthMessage{prompt->auth_message, message_type_text(prompt->auth_message_type)}};
  return {AuthSuccess{}};
}

}  // namespace lumora::greet
