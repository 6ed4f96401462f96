#include "ipc.h"

#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "common/json_error.h"
#include "common/utf8.h"
#include "io_error.h"

namespace lumora::greet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Longest path a Unix socket address holds, its terminating zero excluded.
constexpr size_t kMaxSocketPath = 107;

struct Incoming {
  std::string payload;
  bool checked_utf8;  // text frames and close reasons were checked by the WebSocket layer
};

// Ping and pong frames are messages of their own to the bridge, but the WebSocket layer
// handles them inside a read; a read that saw one is cut short so the bridge can act.
struct ControlFrames {
  std::deque<Incoming> received;
  std::optional<std::string> close_reason;
  bool reading = false;
};

// Cancels the socket's operations until the pending read has ended: the WebSocket layer
// may still be writing its pong when the first cancel comes, and read again after it.
void cut_read_short(std::shared_ptr<ControlFrames> control, WebSocket& socket) {
  asio::post(socket.get_executor(), [control, &socket] {
    if (!control->reading) return;
    beast::get_lowest_layer(socket).cancel();
    cut_read_short(control, socket);
  });
}

class PageConnection {
 public:
  explicit PageConnection(WebSocket& socket)
      : socket_(socket), control_(std::make_shared<ControlFrames>()) {
    socket_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::close) {
        control_->close_reason = std::string(payload);
        return;
      }
      control_->received.push_back({std::string(payload), false});
      cut_read_short(control_, socket_);
    });
  }
  ~PageConnection() { socket_.control_callback(); }

  // The next message's text, in the order the frames came.
  asio::awaitable<std::string> receive() {
    if (control_->received.empty()) co_await read_message();
    Incoming next = std::move(control_->received.front());
    control_->received.pop_front();
    if (!next.checked_utf8 && !is_valid_utf8(next.payload))
      throw IpcError::protocol("UTF-8 encoding error");
    co_return std::move(next.payload);
  }

  asio::awaitable<void> send(const std::string& text) {
    socket_.text(true);
    boost::system::error_code error;
    co_await socket_.async_write(asio::buffer(text),
                                 asio::redirect_error(asio::use_awaitable, error));
    if (error) throw IpcError::ws_send(error.message());
  }

 private:
  asio::awaitable<void> read_message() {
    beast::flat_buffer buffer;
    control_->reading = true;
    boost::system::error_code error;
    co_await socket_.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
    control_->reading = false;
    if (!error) {
      const bool text = socket_.got_text();
      control_->received.push_back({beast::buffers_to_string(buffer.data()), text});
    } else if (control_->close_reason) {
      // The peer's close ends the read even when answering it failed.
      control_->received.push_back({std::move(*control_->close_reason), true});
    } else if (control_->received.empty()) {
      throw IpcError::protocol(error.message());
    }
  }

  WebSocket& socket_;
  std::shared_ptr<ControlFrames> control_;
};

asio::awaitable<greetd::Response> exchange(greetd::Socket& greetd, const greetd::Request& request) {
  try {
    co_await greetd::write_request(greetd, request);
    co_return co_await greetd::read_response(greetd);
  } catch (const GreetdCodecError& error) {
    throw IpcError::ipc(error);
  }
}

// greetd's kinds of prompt as the page names them.
std::string message_type_text(const std::string& auth_message_type) {
  std::string text = auth_message_type;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

asio::awaitable<greetd::Socket> connect_to_greetd() {
  const char* path = std::getenv("GREETD_SOCK");
  if (path == nullptr || !is_valid_utf8(path))
    throw IpcError::protocol("GREETD_SOCK 环境变量未设置");
  if (std::strlen(path) > kMaxSocketPath)
    throw IpcError::connection("path must be shorter than SUN_LEN");
  greetd::Socket socket(co_await asio::this_coro::executor);
  boost::system::error_code error;
  co_await socket.async_connect(asio::local::stream_protocol::endpoint(path),
                                asio::redirect_error(asio::use_awaitable, error));
  if (error) throw IpcError::connection(io_error_text(error));
  co_return socket;
}

asio::awaitable<void> handle_websocket(WebSocket& socket, greetd::Socket& greetd) {
  PageConnection page(socket);
  for (;;) {
    const std::string text = co_await page.receive();
    WsMessage message;
    try {
      message = WsMessage::from_json(text);
    } catch (const json::Error& error) {
      throw IpcError::serialization(error.what());
    }
    const greetd::Request request = ws_to_ipc(message);
    const greetd::Response response = co_await exchange(greetd, request);
    if (std::holds_alternative<greetd::Error>(response.body)) {
      // greetd keeps a failed session half-configured and refuses every later
      // create_session on this connection until it is cancelled.
      co_await exchange(greetd, {greetd::CancelSession{}});
    }
    const std::string answer = ipc_to_ws(response).to_json();
    if (std::holds_alternative<greetd::StartSession>(request.body) &&
        std::holds_alternative<greetd::Success>(response.body)) {
      // greetd runs the session once the greeter is gone.
      ::_exit(0);
    }
    co_await page.send(answer);
  }
}

greetd::Request ws_to_ipc(const WsMessage& message) {
  if (const auto* request = std::get_if<AuthRequest>(&message.body))
    return {greetd::CreateSession{request->username}};
  if (const auto* response = std::get_if<AuthResponse>(&message.body))
    return {greetd::PostAuthMessageResponse{response->response}};
  if (const auto* start = std::get_if<StartSession>(&message.body))
    return {greetd::StartSession{start->cmd, start->env}};
  throw IpcError::protocol("无效的 WebSocket 消息类型");
}

WsMessage ipc_to_ws(const greetd::Response& response) {
  if (const auto* error = std::get_if<greetd::Error>(&response.body))
    return {AuthError{error->description}};
  if (const auto* prompt = std::get_if<greetd::AuthMessage>(&response.body))
    return {AuthMessage{prompt->auth_message, message_type_text(prompt->auth_message_type)}};
  return {AuthSuccess{}};
}

}  // namespace lumora::greet
