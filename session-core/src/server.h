#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>

namespace lumora::core {

// Serves the web root under $HOME on 127.0.0.1:port until serving fails; fatal errors
// ("无法获取用户主目录", "error binding to 127.0.0.1:P: error creating server listener: <os
// error>") via lumora::fatal.
boost::asio::awaitable<void> start_server(uint16_t port);

}  // namespace lumora::core
