#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"

namespace lumora::greet::greetd {

// greetd's IPC messages: each a native-endian u32 length and that many bytes of JSON.
struct CreateSession {
  std::string username;
};
struct PostAuthMessageResponse {
  std::string response;
};
struct StartSession {
  std::vector<std::string> cmd;
  std::vector<std::string> env;
};
struct CancelSession {};
struct Request {
  std::variant<CreateSession, PostAuthMessageResponse, StartSession, CancelSession> body;
};

struct Success {};
struct Error {
  std::string error_type;  // "auth_error" or "error"
  std::string description;
};
struct AuthMessage {
  std::string auth_message_type;  // "visible", "secret", "info" or "error"
  std::string auth_message;
};
struct Response {
  std::variant<Success, Error, AuthMessage> body;
};

using Socket = boost::asio::local::stream_protocol::socket;

// Throws GreetdCodecError::serialization for a text that is no response.
Response decode_response(std::string_view json);

// Both throw GreetdCodecError. A request may be as large as the page's message: it is
// let go of as soon as it is serialized. A response whose length exceeds 64 MiB is
// refused unread, as the I/O error EMSGSIZE.
boost::asio::awaitable<void> write_request(Socket& socket, Request request);
boost::asio::awaitable<Response> read_response(Socket& socket);

inline auto json_record(const CreateSession*) {
  return json::struct_variant("Request::CreateSession",
                              json::field("username", &CreateSession::username));
}
inline auto json_record(const PostAuthMessageResponse*) {
  return json::struct_variant("Request::PostAuthMessageResponse",
                              json::field("response", &PostAuthMessageResponse::response));
}
inline auto json_record(const StartSession*) {
  return json::struct_variant("Request::StartSession", json::field("cmd", &StartSession::cmd),
                              json::field("env", &StartSession::env));
}
inline auto json_record(const CancelSession*) {
  return json::struct_variant<CancelSession>("Request::CancelSession");
}
inline auto json_tagged_union(const Request*) {
  return json::tagged_union(
      "type", "Request", &Request::body,
      {"create_session", "post_auth_message_response", "start_session", "cancel_session"});
}

inline auto json_record(const Success*) {
  return json::struct_variant<Success>("Response::Success");
}
inline auto json_record(const Error*) {
  return json::struct_variant("Response::Error", json::field("error_type", &Error::error_type),
                              json::field("description", &Error::description));
}
inline auto json_record(const AuthMessage*) {
  return json::struct_variant("Response::AuthMessage",
                              json::field("auth_message_type", &AuthMessage::auth_message_type),
                              json::field("auth_message", &AuthMessage::auth_message));
}
inline auto json_tagged_union(const Response*) {
  return json::tagged_union("type", "Response", &Response::body,
                            {"success", "error", "auth_message"});
}

}  // namespace lumora::greet::greetd
