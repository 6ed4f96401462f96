#include "greetd_codec.h"

#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "common/os_error.h"
#include "io_error.h"
#include "ipc_error.h"

namespace lumora::greet::greetd {

namespace asio = boost::asio;

namespace {

// The longest reply taken from greetd, as long as the longest page message: the reply is
// allocated whole before it is read, so a bogus length must not decide how much.
constexpr std::uint32_t kMaxResponseLength = 64 * 1024 * 1024;

// Reads exactly `size` bytes; a stream that ends first is EOF.
asio::awaitable<void> read_exactly(Socket& socket, void* data, size_t size) {
  boost::system::error_code error;
  co_await asio::async_read(socket, asio::buffer(data, size),
                            asio::redirect_error(asio::use_awaitable, error));
  if (error == asio::error::eof) throw GreetdCodecError::eof();
  if (error) throw GreetdCodecError::io(io_error_text(error));
}

// greetd's enumerations arrive as strings; anything else is no greetd message.
void check_one_of(const std::string& value, std::initializer_list<std::string_view> known,
                  std::string_view expected) {
  for (std::string_view name : known) {
    if (value == name) return;
  }
  throw GreetdCodecError::serialization("unknown variant `" + value + "`, expected " +
                                        std::string(expected));
}

// The request's text. A request may be as large as the page's message, so each form goes
// as soon as the next one is made.
std::string request_json(Request&& request) {
  json::Value value;
  {
    const Request taken = std::move(request);
    value = json::to_value(taken);
  }
  return json::write_compact(value);
}

}  // namespace

Response decode_response(std::string_view json) {
  Response response;
  try {
    response = json::read<Response>(json);
  } catch (const json::Error& error) {
    throw GreetdCodecError::serialization(error.what());
  }
  if (const auto* error = std::get_if<Error>(&response.body))
    check_one_of(error->error_type, {"auth_error", "error"}, "`auth_error` or `error`");
  if (const auto* message = std::get_if<AuthMessage>(&response.body))
    check_one_of(message->auth_message_type, {"visible", "secret", "info", "error"},
                 "one of `visible`, `secret`, `info`, `error`");
  return response;
}

asio::awaitable<void> write_request(Socket& socket, Request request) {
  const std::string json = request_json(std::move(request));
  const auto length = static_cast<std::uint32_t>(json.size());
  const std::array<asio::const_buffer, 2> frame{asio::buffer(&length, sizeof length),
                                                asio::buffer(json)};
  boost::system::error_code error;
  co_await asio::async_write(socket, frame, asio::redirect_error(asio::use_awaitable, error));
  if (error) throw GreetdCodecError::io(io_error_text(error));
}

asio::awaitable<Response> read_response(Socket& socket) {
  std::uint32_t length = 0;
  co_await read_exactly(socket, &length, sizeof length);
  if (length > kMaxResponseLength) throw GreetdCodecError::io(os_error_text(EMSGSIZE));
  std::string json(length, '\0');
  co_await read_exactly(socket, json.data(), json.size());
  co_return decode_response(json);
}

}  // namespace lumora::greet::greetd
