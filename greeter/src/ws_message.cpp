/*
 * Both directions go through the json helpers, which are steered by the tagged-union description
 * in the header.
 */
#include "ws_message.h"

namespace lumora::greet {

std::string WsMessage::to_json() const {
  return json::write_compact(*this);
}

WsMessage WsMessage::from_json(std::string_view text) {
  return json::read<WsMessage>(text);
}

}  // namespace lumora::greet
