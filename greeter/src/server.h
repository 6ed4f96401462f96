#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "ipc_error.h"

namespace lumora::greet {

// Binds 127.0.0.1:`port` and serves the login page and the WebSocket route. Serving
// does not end on its own: this returns only the error of a listener that cannot be bound.
boost::asio::awaitable<IpcError> run_server(std::uint16_t port, std::string page_text);

}  // namespace lumora::greet
