/*
 * Pins WsMessage's reading and writing by exact texts. It covers which object and sequence forms
 * read, the reader's error message for each bad input, the nesting depth limit, and compact
 * writing with escapes. Each read case holds either the expected message or the expected error
 * text, and one loop checks both kinds.
 */
#include "ws_message.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace lumora::greet {
namespace {

using Expected = std::variant<WsMessage, std::string>;  // the message, or the error text

// text is passed to from_json, and the alternative held by expected decides whether reading must
// succeed or fail.
struct ReadCase {
  std::string text;
  Expected expected;
};

// The accepted tags in the variant's order, as the reader lists them in an unknown-variant error.
const std::string kTags =
    "expected one of `AUTH_REQUEST`, `AUTH_RESPONSE`, `START_SESSION`, `AUTH_MESSAGE`, "
    "`AUTH_SUCCESS`, `AUTH_ERROR`";

// Builds an AuthSuccess whose ignored member is depth nested empty arrays. The prefix is 27
// characters, so at depth 127 the last "[" sits at column 27 + 127 = 154, the column in the
// expected error.
std::string nested_arrays(int depth) {
  return R"({"type":"AUTH_SUCCESS","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(WsMessageTest, ReadsTextsOrRefusesThemWithTheReadersMessage) {
  // Objects may hold the tag at any position and may carry unknown members. Sequences give the tag
  // and then the fields by position, with exact counts. Tag errors report a position, field errors
  // do not.
  const ReadCase cases[] = {
      // Object form: the tag anywhere, other members dropped.
      {R"({"username":"u","type":"AUTH_REQUEST"})", WsMessage{AuthRequest{"u"}}},
      {R"({"type":"AUTH_RESPONSE","response":"r","extra":[{"a":1}]})",
       WsMessage{AuthResponse{"r"}}},
      {R"({"type":"AUTH_RESPONSE","response":""})", WsMessage{AuthResponse{""}}},
      {R"({"type":"AUTH_SUCCESS","x":1,"y":null})", WsMessage{AuthSuccess{}}},
      {R"({"type":"START_SESSION","cmd":[],"env":[]})", WsMessage{StartSession{}}},
      {R"({"env":["A=1"],"type":"START_SESSION","cmd":["a b","中"]})",
       WsMessage{StartSession{{"a b", "中"}, {"A=1"}}}},
      {R"({"type":"AUTH_MESSAGE","message":"m","message_type":"INFO"})",
       WsMessage{AuthMessage{"m", "INFO"}}},
      {R"({"type":"AUTH_ERROR","reason":"a\u0000\"\/"})",
       WsMessage{AuthError{std::string("a\0\"/", 4)}}},
      {" {\"type\":\"AUTH_SUCCESS\"}\n  ", WsMessage{AuthSuccess{}}},
      // Sequence form.
      {R"(["AUTH_REQUEST","u"])", WsMessage{AuthRequest{"u"}}},
      {R"(["AUTH_SUCCESS"])", WsMessage{AuthSuccess{}}},
      {R"(["START_SESSION",["sh"],[]])", WsMessage{StartSession{{"sh"}, {}}}},
      {R"(["AUTH_SUCCESS",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["AUTH_REQUEST","u","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["AUTH_MESSAGE","m"])",
       "invalid length 1, expected struct variant WsMessage::AuthMessage with 2 elements"},
      {R"(["AUTH_REQUEST"])",
       "invalid length 0, expected struct variant WsMessage::AuthRequest with 1 element"},
      {"[]", "missing field `type` at line 1 column 2"},
      {"[1]", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      // The tag: checked where it stands, with the position.
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"type":"AUTH_REQUEST","type":"AUTH_REQUEST","username":"x"})",
       "duplicate field `type` at line 1 column 29"},
      {R"({"type":"auth_request","username":"x"})",
       "unknown variant `auth_request`, " + kTags + " at line 1 column 22"},
      {R"({"type":1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"("x")",
       R"(invalid type: string "x", expected internally tagged enum WsMessage at line 1 column 3)"},
      {"true",
       "invalid type: boolean `true`, expected internally tagged enum WsMessage at line 1 column "
       "4"},
      // The fields: no position.
      {R"({"type":"AUTH_REQUEST"})", "missing field `username`"},
      {R"({"type":"AUTH_REQUEST","username":"a","username":"b"})", "duplicate field `username`"},
      {R"({"type":"START_SESSION"})", "missing field `cmd`"},
      {R"({"type":"AUTH_MESSAGE","message_type":"INFO"})", "missing field `message`"},
      {R"({"type":"START_SESSION","cmd":"sh","env":[]})",
       R"(invalid type: string "sh", expected a sequence)"},
      {R"({"type":"START_SESSION","cmd":["a",1],"env":[]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"type":"AUTH_RESPONSE","response":null})", "invalid type: null, expected a string"},
      {R"({"type":"AUTH_ERROR","reason":2.5})",
       "invalid type: floating point `2.5`, expected a string"},
      {R"({"type":"AUTH_ERROR","reason":{}})", "invalid type: map, expected a string"},
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {R"({"type":"AUTH_SUCCESS"}x)", "trailing characters at line 1 column 24"},
      {R"(["AUTH_SUCCESS")", "EOF while parsing a list at line 1 column 15"},
      {"{\"type\":\"AUTH_SUCCESS\",}", "trailing comma at line 1 column 24"},
      {"x", "expected value at line 1 column 1"},
      {nested_arrays(126), WsMessage{AuthSuccess{}}},
      {nested_arrays(127), "recursion limit exceeded at line 1 column 154"},
  };
  for (const ReadCase& c : cases) {
    // Any failure in this iteration is labelled with the input text.
    SCOPED_TRACE(c.text);
    // A case holding a message must read to exactly that message. A case holding a string must
    // throw json::Error with exactly that text.
    if (const auto* message = std::get_if<WsMessage>(&c.expected)) {
      EXPECT_EQ(WsMessage::from_json(c.text), *message);
    } else {
      try {
        WsMessage::from_json(c.text);
        // This is reached only when reading did not throw.
        ADD_FAILURE() << "read without error";
      } catch (const json::Error& error) {
        EXPECT_EQ(error.what(), std::get<std::string>(c.expected));
      }
    }
  }
}

TEST(WsMessageTest, WritesCompactTextInFieldOrder) {
  const std::pair<WsMessage, std::string> cases[] = {
      {WsMessage{AuthSuccess{}}, R"({"type":"AUTH_SUCCESS"})"},
      {WsMessage{AuthMessage{"密码：\x1b\"\\/\x7f\n\t", "SECRET"}},
       "{\"type\":\"AUTH_MESSAGE\",\"message\":\"密码：\\u001b\\\"\\\\/\x7f\\n\\t\","
       "\"message_type\":\"SECRET\"}"},
      {WsMessage{StartSession{}}, R"({"type":"START_SESSION","cmd":[],"env":[]})"},
      {WsMessage{StartSession{{"a", ""}, {"B=1"}}},
       R"({"type":"START_SESSION","cmd":["a",""],"env":["B=1"]})"},
      {WsMessage{AuthError{"pam_authenticate: AUTH_ERR"}},
       R"({"type":"AUTH_ERROR","reason":"pam_authenticate: AUTH_ERR"})"},
      {WsMessage{AuthRequest{"u"}}, R"({"type":"AUTH_REQUEST","username":"u"})"},
  };
  for (const auto& [message, text] : cases) {
    EXPECT_EQ(message.to_json(), text);
    // Each written text also reads back to the same message.
    EXPECT_EQ(WsMessage::from_json(text), message);
  }
  // The compact form has no spaces: {"type":"AUTH_SUCCESS"} is 1 + 6 + 1 + 14 + 1 = 23 characters.
  EXPECT_EQ(WsMessage{AuthSuccess{}}.to_json().size(), 23u);
}

}  // namespace
}  // namespace lumora::greet
