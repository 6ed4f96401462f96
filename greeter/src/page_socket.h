#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <functional>
#include <memory>
#include <string>

namespace lumora::greet {

using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// The page's side of one conversation. A reader task of its own takes every frame as it
// comes and queues the payloads of text, binary, ping and pong frames in arrival order,
// then the close frame's reason; a read is never cut short, since the WebSocket layer
// cannot go on after a cancelled one. With 64 KiB queued the reader waits before its next
// read; a control frame that comes inside a read meanwhile ends the page's side.
class PageSocket {
 public:
  // `on_end` runs once, as soon as the page's side has ended (a close frame, or the
  // connection broke or closed), whatever the conversation waits for at that moment.
  PageSocket(WebSocket socket, std::function<void()> on_end);
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;
  // Closes the connection without a close frame; the reader task ends with it.
  ~PageSocket();

  // The next message's text: a text frame as it is, a binary, ping or pong payload read
  // as UTF-8, and last the close frame's reason. Throws IpcError once nothing more can
  // come, or for a payload that is not UTF-8.
  boost::asio::awaitable<std::string> receive();

  // One text message; throws IpcError.
  boost::asio::awaitable<void> send(const std::string& text);

  bool ended() const;
  // Drops the queued messages that came before the page's side ended; what receive()
  // gives next is how it ended.
  void skip_to_end();

 private:
  struct Inbox;
  static boost::asio::awaitable<void> read_frames(std::shared_ptr<Inbox> inbox);

  std::shared_ptr<Inbox> inbox_;
};

}  // namespace lumora::greet
