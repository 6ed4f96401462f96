/*
 * Builds each error's display text as a fixed prefix followed by the payload's text; IpcError::ipc
 * nests the codec error's full text, prefix included, so a codec EOF shows as the IPC prefix then
 * "EOF".
 */
#include "ipc_error.h"

namespace lumora::greet {

GreetdCodecError GreetdCodecError::serialization(const std::string& json_error) {
  return GreetdCodecError("serialization error: " + json_error);
}

GreetdCodecError GreetdCodecError::io(const std::string& io_error) {
  return GreetdCodecError("i/o error: " + io_error);
}

GreetdCodecError GreetdCodecError::eof() {
  return GreetdCodecError("EOF");
}

IpcError IpcError::ipc(const GreetdCodecError& error) {
  return IpcError(std::string("IPC 协议错误: ") + error.what());
}

IpcError IpcError::connection(const std::string& io_error) {
  return IpcError("IPC 连接错误: " + io_error);
}

IpcError IpcError::serialization(const std::string& json_error) {
  return IpcError("消息序列化错误: " + json_error);
}

IpcError IpcError::protocol(const std::string& text) {
  return IpcError("协议错误: " + text);
}

IpcError IpcError::ws_send(const std::string& text) {
  return IpcError("WebSocket 错误: " + text);
}

}  // namespace lumora::greet
