#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

struct DecodedCodePoint {
  char32_t code_point;
  size_t length;  // bytes taken from the input
};

// Decodes the first code point of `bytes`; nothing when it is not well-formed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<DecodedCodePoint> utf8_decode_one(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart.
std::string utf8_lossy(std::string_view bytes);

void utf8_append(std::string& out, char32_t code_point);

}  // namespace lumora
