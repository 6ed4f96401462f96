#include "page_socket.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <optional>
#include <utility>

#include "common/utf8.h"
#include "ipc_error.h"

namespace lumora::greet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// A page that sends far ahead of the conversation is not read from until the conversation
// catches up: what is queued is held in memory.
constexpr size_t kQueuedBytesLimit = 64 * 1024;

struct Incoming {
  std::string payload;
  bool checked_utf8;  // text frames were checked by the WebSocket layer
};

// What a queued message holds in memory: its place in the queue and all that its payload
// allocated (a read sets aside more than a small message needs), so that small and empty
// messages cannot be queued without end.
size_t queued_size(const Incoming& message) {
  return sizeof(Incoming) + message.payload.capacity();
}

}  // namespace

// Shared by the reader task and the conversation, so that whichever ends last frees it.
struct PageSocket::Inbox {
  Inbox(WebSocket page, std::function<void()> when_ended)
      : socket(std::move(page)),
        arrived(socket.get_executor(), asio::steady_timer::time_point::max()),
        taken(socket.get_executor(), asio::steady_timer::time_point::max()),
        on_end(std::move(when_ended)) {}

  void push(Incoming message) {
    queued_bytes += queued_size(message);
    messages.push_back(std::move(message));
    arrived.cancel();
  }

  Incoming pop() {
    Incoming next = std::move(messages.front());
    messages.pop_front();
    queued_bytes -= queued_size(next);
    taken.cancel();
    return next;
  }

  void finish(std::string why) {
    if (end) return;
    end = std::move(why);
    arrived.cancel();
    if (on_end) std::exchange(on_end, nullptr)();
  }

  WebSocket socket;
  std::deque<Incoming> messages;
  size_t queued_bytes = 0;
  std::optional<std::string> close_reason;  // the page's last message
  std::optional<std::string> end;           // why nothing more comes, in the layer's words
  asio::steady_timer arrived;               // cancelled to wake receive()
  asio::steady_timer taken;                 // cancelled to wake the reader
  std::function<void()> on_end;
};

asio::awaitable<void> PageSocket::read_frames(std::shared_ptr<Inbox> inbox) {
  const auto& tcp = beast::get_lowest_layer(inbox->socket).socket();
  for (;;) {
    while (inbox->queued_bytes >= kQueuedBytesLimit && tcp.is_open()) {
      boost::system::error_code woken;
      co_await inbox->taken.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    // Read straight into the string that is queued: a message may be 64 MiB.
    std::string payload;
    auto buffer = asio::dynamic_buffer(payload);
    boost::system::error_code error;
    co_await inbox->socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      inbox->finish(error.message());
      co_return;
    }
    inbox->push({std::move(payload), inbox->socket.got_text()});
  }
}

PageSocket::PageSocket(WebSocket socket, std::function<void()> on_end)
    : inbox_(std::make_shared<Inbox>(std::move(socket), std::move(on_end))) {
  // Runs inside the reader's read, before the frames that come after this one.
  inbox_->socket.control_callback(
      [inbox = inbox_.get()](websocket::frame_type kind, beast::string_view payload) {
        if (inbox->end) return;  // nothing after the page's side ended is a message
        if (kind == websocket::frame_type::close) {
          // The page has ended its side now, though the read goes on to answer the close.
          inbox->close_reason = std::string(payload);
          inbox->finish(beast::error_code(websocket::error::closed).message());
          return;
        }
        if (inbox->queued_bytes >= kQueuedBytesLimit) {
          // Control frames come inside a read, which cannot wait for the conversation to
          // catch up: a page that goes on sending them with its queue full is let go of.
          inbox->finish(beast::error_code(websocket::error::message_too_big).message());
          beast::get_lowest_layer(inbox->socket).close();
          return;
        }
        inbox->push({std::string(payload), false});
      });
  asio::co_spawn(inbox_->socket.get_executor(), read_frames(inbox_), asio::detached);
}

PageSocket::~PageSocket() {
  inbox_->on_end = nullptr;
  beast::get_lowest_layer(inbox_->socket).close();
  inbox_->taken.cancel();
}

asio::awaitable<std::string> PageSocket::receive() {
  for (;;) {
    if (!inbox_->messages.empty()) {
      Incoming next = inbox_->pop();
      if (!next.checked_utf8 && !is_valid_utf8(next.payload))
        throw IpcError::protocol("UTF-8 encoding error");
      co_return std::move(next.payload);
    }
    if (inbox_->close_reason) co_return std::exchange(inbox_->close_reason, std::nullopt).value();
    if (inbox_->end) throw IpcError::protocol(*inbox_->end);
    boost::system::error_code woken;
    co_await inbox_->arrived.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  }
}

asio::awaitable<void> PageSocket::send(const std::string& text) {
  inbox_->socket.text(true);
  boost::system::error_code error;
  co_await inbox_->socket.async_write(asio::buffer(text),
                                      asio::redirect_error(asio::use_awaitable, error));
  if (error) throw IpcError::ws_send(error.message());
}

bool PageSocket::ended() const {
  return inbox_->end.has_value();
}

void PageSocket::skip_to_end() {
  while (!inbox_->messages.empty()) inbox_->pop();
}

}  // namespace lumora::greet
