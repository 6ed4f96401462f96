#include "connection_failure.h"

#include <exception>
#include <string>

#include "common/log.h"

namespace lumora::core {

namespace {

constexpr std::string_view kLogTarget = "lumora::server";

}  // namespace

boost::asio::awaitable<void> log_connection_failure(boost::asio::awaitable<void> connection) {
  try {
    co_await std::move(connection);
  } catch (const std::exception& error) {
    log::error(kLogTarget, std::string("connection error: ") + error.what());
  } catch (...) {
    log::error(kLogTarget, "connection error: unknown exception");
  }
}

}  // namespace lumora::core
