/*
 * Runs a coroutine that either returns or throws on a private io_context and passes any exception
 * to log_connection_failure under a given target. It captures what that call writes to standard
 * output. The cases check the text after the timestamp: nothing for an ordinary end, the what()
 * text for a std::exception, and a fixed text for anything else.
 */
#include "common/connection_failure.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora {
namespace {

namespace asio = boost::asio;

// A throw from `ends` leaves the coroutine, so co_spawn's completion handler receives it as the
// exception_ptr.
asio::awaitable<void> connection_that(std::function<void()> ends) {
  ends();
  co_return;
}

// What the connection writes to standard output (the log) while it runs to its end.
std::string log_of(std::string_view target, std::function<void()> ends) {
  asio::io_context context;
  testing::internal::CaptureStdout();
  // The handler runs inside context.run(), so the stdout capture started just above covers
  // whatever it logs.
  asio::co_spawn(context, connection_that(std::move(ends)), [&](std::exception_ptr failure) {
    if (failure) log_connection_failure(target, std::move(failure));
  });
  context.run();
  return testing::internal::GetCapturedStdout();
}

TEST(ConnectionFailure, AnExceptionThatEndsAConnectionIsLoggedUnderTheServersTarget) {
  struct Case {
    const char* name;
    std::string_view target;
    std::function<void()> ends;
    std::string logged;  // after the timestamp
  };
  const Case cases[] = {
      {"ordinary end", "lumora::server", [] {}, ""},
      {"std::exception", "lumora::server",
       [] { throw std::length_error("basic_string::_M_create"); },
       " ERROR lumora::server: connection error: basic_string::_M_create\n"},
      {"anything else", "lumora::server", [] { throw 7; },
       " ERROR lumora::server: connection error: unknown exception\n"},
      {"the greeter's", "lumora_greet::server", [] { throw std::bad_alloc(); },
       " ERROR lumora_greet::server: connection error: std::bad_alloc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The timestamp takes the first 27 characters of a logged line. An empty log is compared
    // whole, since substr(27) on an empty string would throw.
    const std::string line = log_of(c.target, c.ends);
    // 2026-12-14T08:24:45.123456Z
    EXPECT_EQ(line.substr(line.empty() ? 0 : 27), c.logged);
  }
}

}  // namespace
}  // namespace lumora
