#pragma once

#include <boost/asio/awaitable.hpp>

#include "greetd_codec.h"
#include "ipc_error.h"
#include "page_socket.h"
#include "ws_message.h"

namespace lumora::greet {

// Connects to the socket named by GREETD_SOCK; throws IpcError.
boost::asio::awaitable<greetd::Socket> connect_to_greetd();

// Relays the page's messages to greetd and greetd's answers to the page, one exchange at
// a time, until something fails (throws IpcError). Ends the process with status 0 once
// greetd has accepted the start of a session. A page that goes closes `greetd` at once.
boost::asio::awaitable<void> handle_websocket(WebSocket socket, greetd::Socket& greetd);

// Takes the message's fields over, as they may be as large as a message can be. Throws
// IpcError for the messages that only the greeter sends.
greetd::Request ws_to_ipc(WsMessage message);

WsMessage ipc_to_ws(const greetd::Response& response);

}  // namespace lumora::greet
