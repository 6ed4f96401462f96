#pragma once

#include <string>
#include <string_view>

namespace lumora::greet {

// The Sec-WebSocket-Accept value for a handshake key: base64 of SHA-1 of the key and
// the protocol's GUID. Any key text is taken, whatever its length.
std::string websocket_accept(std::string_view key);

}  // namespace lumora::greet
