/*
 * Checks the mapping between page messages and greetd requests and responses in both directions.
 * It also checks that page messages with no greetd counterpart are refused, pins the texts of
 * greetd decoding errors, and pins the prefix each IpcError kind puts before its detail.
 */
#include "ipc.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace lumora::greet {
namespace {

TEST(IpcTest, PageMessagesBecomeGreetdRequests) {
  // Each page message becomes one request whose type is the snake-case greetd name. A cmd item
  // containing spaces and quotes passes through as a single array element.
  const std::pair<WsMessage, std::string> cases[] = {
      {WsMessage{AuthRequest{"alice"}}, R"({"type":"create_session","username":"alice"})"},
      {WsMessage{AuthResponse{""}}, R"({"type":"post_auth_message_response","response":""})"},
      {WsMessage{StartSession{{"lumora-core", "-c", "a 'b'"}, {}}},
       R"({"type":"start_session","cmd":["lumora-core","-c","a 'b'"],"env":[]})"},
  };
  for (const auto& [message, request] : cases) {
    EXPECT_EQ(json::write_compact(ws_to_ipc(message)), request);
  }
  // CancelSession has no page counterpart, so it is written directly as a request.
  EXPECT_EQ(json::write_compact(greetd::Request{greetd::CancelSession{}}),
            R"({"type":"cancel_session"})");
}

TEST(IpcTest, MessagesThatOnlyTheGreeterSendsAreRefused) {
  // Each of these three is refused by ws_to_ipc with an IpcError carrying the protocol prefix.
  const WsMessage refused[] = {WsMessage{AuthMessage{"m", "INFO"}}, WsMessage{AuthSuccess{}},
                               WsMessage{AuthError{"r"}}};
  for (const WsMessage& message : refused) {
    try {
      ws_to_ipc(message);
      // This is reached only if no exception was thrown, and the message text identifies the
      // failing case.
      ADD_FAILURE() << message.to_json();
    } catch (const IpcError& error) {
      EXPECT_STREQ(error.what(), "协议错误: 无效的 WebSocket 消息类型");
    }
  }
}

TEST(IpcTest, GreetdResponsesBecomePageMessages) {
  // greetd's lower-case auth_message_type becomes an upper-case message_type. An error response
  // keeps only its description, as reason, and drops error_type. "type" need not come first in a
  // response.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"success"})", R"({"type":"AUTH_SUCCESS"})"},
      {R"({"type":"error","error_type":"auth_error","description":"pam_authenticate: AUTH_ERR"})",
       R"({"type":"AUTH_ERROR","reason":"pam_authenticate: AUTH_ERR"})"},
      {R"({"type":"auth_message","auth_message_type":"secret","auth_message":"Password: "})",
       R"({"type":"AUTH_MESSAGE","message":"Password: ","message_type":"SECRET"})"},
      {R"({"type":"auth_message","auth_message_type":"visible","auth_message":"login:"})",
       R"({"type":"AUTH_MESSAGE","message":"login:","message_type":"VISIBLE"})"},
      {R"({"auth_message":"i","type":"auth_message","auth_message_type":"info"})",
       R"({"type":"AUTH_MESSAGE","message":"i","message_type":"INFO"})"},
      {R"({"type":"auth_message","auth_message_type":"error","auth_message":"e"})",
       R"({"type":"AUTH_MESSAGE","message":"e","message_type":"ERROR"})"},
  };
  for (const auto& [response, message] : cases) {
    EXPECT_EQ(ipc_to_ws(greetd::decode_response(response)).to_json(), message);
  }
}

TEST(IpcTest, TextsThatAreNoGreetdResponseAreSerializationErrors) {
  // An error in the type tag carries a position. Errors inside fields, such as error_type or
  // auth_message_type, do not, and upper-case values there are unknown variants.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "serialization error: expected value at line 1 column 1"},
      {R"({"type":"nope"})",
       "serialization error: unknown variant `nope`, expected one of `success`, `error`, "
       "`auth_message` at line 1 column 14"},
      {R"({"type":"error","description":"d"})", "serialization error: missing field `error_type`"},
      {R"({"type":"error","error_type":"fatal","description":"d"})",
       "serialization error: unknown variant `fatal`, expected `auth_error` or `error`"},
      {R"({"type":"auth_message","auth_message_type":"SECRET","auth_message":"p"})",
       "serialization error: unknown variant `SECRET`, expected one of `visible`, `secret`, "
       "`info`, `error`"},
  };
  for (const auto& [text, expected] : cases) {
    try {
      greetd::decode_response(text);
      // This is reached only when decoding did not throw.
      ADD_FAILURE() << text;
    } catch (const GreetdCodecError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
}

TEST(IpcTest, ErrorsDisplayWithTheirCasePrefix) {
  // EOF and i/o errors both appear under the IPC protocol prefix, and the i/o case nests the
  // codec's own "i/o error" text.
  EXPECT_STREQ(IpcError::ipc(GreetdCodecError::eof()).what(), "IPC 协议错误: EOF");
  EXPECT_STREQ(IpcError::ipc(GreetdCodecError::io("Broken pipe (os error 32)")).what(),
               "IPC 协议错误: i/o error: Broken pipe (os error 32)");
  // Connection, serialization, protocol and send errors each have a prefix of their own ahead of
  // the detail text.
  EXPECT_STREQ(IpcError::connection("No such file or directory (os error 2)").what(),
               "IPC 连接错误: No such file or directory (os error 2)");
  EXPECT_STREQ(IpcError::serialization("EOF while parsing a value at line 1 column 0").what(),
               "消息序列化错误: EOF while parsing a value at line 1 column 0");
  EXPECT_STREQ(IpcError::protocol("GREETD_SOCK 环境变量未设置").what(),
               "协议错误: GREETD_SOCK 环境变量未设置");
  EXPECT_STREQ(IpcError::ws_send("closed").what(), "WebSocket 错误: closed");
}

}  // namespace
}  // namespace lumora::greet
