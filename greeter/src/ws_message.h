/*
 * Defines the six messages of the login page's socket and describes them to the json library. Each
 * struct gets a json_record that names its fields in declaration order. json_tagged_union ties the
 * "type" tags to the variant's alternatives; the tag list is written in the same order as the
 * alternatives. Reading and writing in ws_message.cpp use only these descriptions.
 */
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"

namespace lumora::greet {

// The messages of the login page's WebSocket, one JSON text each, tagged by "type".
struct AuthRequest {
  std::string username;
  bool operator==(const AuthRequest&) const = default;
};
struct AuthResponse {
  std::string response;
  bool operator==(const AuthResponse&) const = default;
};
struct StartSession {
  std::vector<std::string> cmd;
  std::vector<std::string> env;
  bool operator==(const StartSession&) const = default;
};
struct AuthMessage {
  std::string message;
  std::string message_type;
  bool operator==(const AuthMessage&) const = default;
};
struct AuthSuccess {
  bool operator==(const AuthSuccess&) const = default;
};
struct AuthError {
  std::string reason;
  bool operator==(const AuthError&) const = default;
};

struct WsMessage {
  // The alternative held decides the tag that is written. An AuthSuccess has no fields, so it
  // writes as the tag alone.
  std::variant<AuthRequest, AuthResponse, StartSession, AuthMessage, AuthSuccess, AuthError> body;

  // Compact JSON: "type" first, then the fields in declaration order.
  std::string to_json() const;

  // Reads one whole WebSocket text; throws json::Error.
  static WsMessage from_json(std::string_view text);

  bool operator==(const WsMessage&) const = default;
};

// The quoted struct-variant name appears in reading errors, for example "expected struct variant
// WsMessage::AuthRequest with 1 element" for a short sequence.
inline auto json_record(const AuthRequest*) {
  return json::struct_variant("WsMessage::AuthRequest",
                              json::field("username", &AuthRequest::username));
}
inline auto json_record(const AuthResponse*) {
  return json::struct_variant("WsMessage::AuthResponse",
                              json::field("response", &AuthResponse::response));
}
inline auto json_record(const StartSession*) {
  return json::struct_variant("WsMessage::StartSession", json::field("cmd", &StartSession::cmd),
                              json::field("env", &StartSession::env));
}
inline auto json_record(const AuthMessage*) {
  return json::struct_variant("WsMessage::AuthMessage",
                              json::field("message", &AuthMessage::message),
                              json::field("message_type", &AuthMessage::message_type));
}
inline auto json_record(const AuthSuccess*) {
  // There is no field pointer to deduce the struct from, so the type is given explicitly.
  return json::struct_variant<AuthSuccess>("WsMessage::AuthSuccess");
}
inline auto json_record(const AuthError*) {
  return json::struct_variant("WsMessage::AuthError", json::field("reason", &AuthError::reason));
}
inline auto json_tagged_union(const WsMessage*) {
  // "WsMessage" is the enum name printed in errors such as "expected internally tagged enum
  // WsMessage".
  return json::tagged_union("type", "WsMessage", &WsMessage::body,
                            {"AUTH_REQUEST", "AUTH_RESPONSE", "START_SESSION", "AUTH_MESSAGE",
                             "AUTH_SUCCESS", "AUTH_ERROR"});
}

}  // namespace lumora::greet
