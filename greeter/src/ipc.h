#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "greetd_codec.h"
#include "ipc_error.h"
#include "ws_message.h"

namespace lumora::greet {

using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Connects to the socket named by GREETD_SOCK; throws IpcError.
boost::asio::awaitable<greetd::Socket> connect_to_greetd();

// Relays the page's messages to greetd and greetd's answers to the page, one exchange at
// a time, until something fails (throws IpcError). Ends the process with status 0 once
// greetd has accepted the start of a session.
boost::asio::awaitable<void> handle_websocket(WebSocket& socket, greetd::Socket& greetd);

// Throws IpcError for the messages that only the greeter sends.
greetd::Request ws_to_ipc(const WsMessage& message);

WsMessage ipc_to_ws(const greetd::Response& response);

}  // namespace lumora::greet
