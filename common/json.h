#pragma once

// Strict JSON: one reader with fixed messages that say where reading stopped (" at line L
// column C", see json_error.h), typed records declared once for both reading and writing,
// untyped values, compact and pretty writers.
//
//   struct PackageInfo {
//     std::string id;
//     std::vector<std::string> tags;
//     std::map<std::string, std::string> files;
//   };
//   // Beside the type, in its namespace; members in declaration order.
//   inline auto json_record(const PackageInfo*) {
//     namespace json = lumora::json;
//     return json::record("PackageInfo", json::field("id", &PackageInfo::id),
//                         json::field("tags", &PackageInfo::tags),
//                         json::field("files", &PackageInfo::files));
//   }
//
//   try {
//     PackageInfo info = json::read<PackageInfo>(text);  // object or sequence form
//     std::string out = json::write_pretty(info);         // {\n  "id": "a",\n  ...\n}
//   } catch (const json::Error& e) {
//     e.what();  // "missing field `files` at line 3 column 1"
//   }
//   json::Value v = json::parse(text);                  // untyped
//   PackageInfo again = json::from_value<PackageInfo>(v);  // errors without position
//
// Declare json_record right after the type, before any read or write of it. The same reader
// serves text and raw bytes: a string whose bytes are not UTF-8 fails with "invalid unicode
// code point".
//
// Member types: std::string, bool, std::uint64_t, std::int64_t, double, json::Value,
// std::optional<T> (null or missing reads as empty), std::vector<T>,
// std::map<std::string, T> (a repeated key keeps the later value), records, tagged unions.
//
// A union tagged by a member ({"type":"AUTH_REQUEST","username":"u"}):
//
//   struct AuthRequest { std::string username; };
//   struct AuthSuccess {};
//   inline auto json_record(const AuthRequest*) {
//     return json::struct_variant("WsMessage::AuthRequest",
//                                 json::field("username", &AuthRequest::username));
//   }
//   inline auto json_record(const AuthSuccess*) {
//     return json::struct_variant<AuthSuccess>("WsMessage::AuthSuccess");
//   }
//   struct WsMessage { std::variant<AuthRequest, AuthSuccess> body; };
//   inline auto json_tagged_union(const WsMessage*) {
//     return json::tagged_union("type", "WsMessage", &WsMessage::body,
//                               {"AUTH_REQUEST", "AUTH_SUCCESS"});
//   }
//   json::read<WsMessage>(text); json::write_compact(message);
//
// Errors in the tag (its value, a repeated or missing tag member) carry the position; the
// other members are buffered first and errors found in them ("missing field `username`",
// "invalid type: null, expected a string", "invalid length …") carry none.

#include "common/json_error.h"
#include "common/json_record.h"
#include "common/json_value.h"
#include "common/json_writer.h"
