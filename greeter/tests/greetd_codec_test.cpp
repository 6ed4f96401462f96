/*
 * Drives greetd::read_response over a connected local socket pair. One coroutine plays greetd by
 * writing a length and a body and then closing. The other reads one response and turns it into
 * page JSON, or into the codec's error text. The tests pin where the frame length limit lies.
 */
#include "greetd_codec.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <string>

#include "ipc.h"
#include "ipc_error.h"

namespace lumora::greet {
namespace {

namespace asio = boost::asio;

// 64 MiB, the largest length this test expects to be read in full.
constexpr std::uint32_t kLongestResponse = 64 * 1024 * 1024;

// greetd's side writes a length and `body`, then hangs up; the greeter's side reads one
// response. The page message it becomes, or the codec's error.
std::string read_after(std::uint32_t length, const std::string& body) {
  asio::io_context context;
  greetd::Socket greetd_side(context), greeter_side(context);
  asio::local::connect_pair(greetd_side, greeter_side);
  // The length goes out as its four raw bytes in host byte order.
  std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
  frame += body;
  auto write = [&]() -> asio::awaitable<void> {
    // A write failure is not what is being tested; only the reading side's outcome is judged.
    boost::system::error_code ignored;
    co_await asio::async_write(greetd_side, asio::buffer(frame),
                               asio::redirect_error(asio::use_awaitable, ignored));
    // Closing after the write lets the reader hit end of stream if it asks for more than was sent.
    greetd_side.close();
  };
  std::string outcome;
  auto read = [&]() -> asio::awaitable<void> {
    try {
      outcome = ipc_to_ws(co_await greetd::read_response(greeter_side)).to_json();
    } catch (const GreetdCodecError& error) {
      outcome = error.what();
    }
    greeter_side.close();
  };
  asio::co_spawn(context, write(), asio::detached);
  asio::co_spawn(context, read(), asio::detached);
  // Runs both coroutines on this thread until each has finished.
  context.run();
  return outcome;
}

TEST(GreetdCodecTest, AResponseIsReadUpTo64MiBAndALongerLengthIsRefusedUnread) {
  const std::string head = R"({"type":"auth_message","auth_message_type":"info","auth_message":")";
  const std::string tail = R"("})";
  // The prompt is sized so that head, prompt and tail together are exactly kLongestResponse bytes.
  const std::string prompt(kLongestResponse - head.size() - tail.size(), 'x');
  const std::string answer = read_after(kLongestResponse, head + prompt + tail);
  EXPECT_TRUE(answer ==
              R"({"type":"AUTH_MESSAGE","message":")" + prompt + R"(","message_type":"INFO"})")
      << answer.substr(0, 100);

  const std::string refused = "i/o error: Message too long (os error 90)";
  // No body is sent, so a reader that tried to read the body would end in EOF. Getting this error
  // instead shows the refusal comes from the length alone, both one byte over the limit and at the
  // largest u32.
  EXPECT_EQ(read_after(kLongestResponse + 1, ""), refused);
  EXPECT_EQ(read_after(UINT32_MAX, ""), refused);
  // A valid length with a body that lacks the tag gets as far as the JSON reader.
  EXPECT_EQ(read_after(2, "{}"), "serialization error: missing field `type` at line 1 column 2");
}

}  // namespace
}  // namespace lumora::greet
