#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "connection_deadline.h"

namespace lumora::core {

// The client connection preface that selects HTTP/2 over plain TCP.
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Serves HTTP/2 on `socket` (non-blocking) until either side ends the session or the
// client keeps the server waiting too long; `received` holds the bytes already read, the
// preface included. The session keeps its deadlines through `deadline`, the first request's
// head due from `opened`.
boost::asio::awaitable<void> serve_http2(boost::asio::ip::tcp::socket& socket, std::string received,
                                         std::shared_ptr<const std::string> web_root,
                                         std::string client, ConnectionDeadline& deadline,
                                         ConnectionDeadline::Clock::time_point opened);

}  // namespace lumora::core
