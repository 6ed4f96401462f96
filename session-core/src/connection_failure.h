#pragma once

#include <boost/asio/awaitable.hpp>

namespace lumora::core {

// Runs one connection's task to its end; an exception that ends it is logged at ERROR
// (target lumora::server, as the access lines) instead of being lost with the task.
boost::asio::awaitable<void> log_connection_failure(boost::asio::awaitable<void> connection);

}  // namespace lumora::core
