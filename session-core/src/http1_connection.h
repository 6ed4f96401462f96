#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <string>

#include "connection_deadline.h"

namespace lumora::core {

// Serves HTTP/1.1 requests on `socket` (non-blocking) until the client closes, asks to
// close, sends something that is not HTTP or keeps the server waiting too long;
// `received` holds the first request's first bytes, `deadline` runs from the connection's
// opening.
boost::asio::awaitable<void> serve_http1(boost::asio::ip::tcp::socket& socket,
                                         boost::beast::flat_buffer received,
                                         std::shared_ptr<const std::string> web_root,
                                         std::string client, ConnectionDeadline& deadline);

}  // namespace lumora::core
