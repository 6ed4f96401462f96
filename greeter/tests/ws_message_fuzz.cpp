#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ws_message.h"

// Any text either reads or is refused with a reading error; what reads writes back to
// a text that reads as the same message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const lumora::greet::WsMessage message = lumora::greet::WsMessage::from_json(text);
    if (!(lumora::greet::WsMessage::from_json(message.to_json()) == message)) __builtin_trap();
  } catch (const lumora::json::Error&) {
  }
  return 0;
}
