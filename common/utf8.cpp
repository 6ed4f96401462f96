/*
 * Decodes, validates and repairs UTF-8. utf8_decode_one strictly decodes one code point;
 * is_valid_utf8 and utf8_lossy walk the input decoding at each offset, and utf8_lossy reuses the
 * decoder on padded prefixes to size each replacement.
 */
#include "utf8.h"

namespace lumora {

std::optional<DecodedCodePoint> utf8_decode_one(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  size_t length;
  char32_t value;
  // Narrowing the second byte's range rejects overlong forms after E0 and F0, surrogates after ED,
  // and values past U+10FFFF after F4.
  unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    value = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    // Continuation bytes, C0, C1 and F5 upward cannot begin a well-formed sequence.
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xbf;
    if (next < min || next > max) return std::nullopt;
    // Each continuation byte adds six bits: E4 B8 AD gives 4, then 0x138, then U+4E2D.
    value = (value << 6) | (next & 0x3f);
  }
  return DecodedCodePoint{value, length};
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto decoded = utf8_decode_one(bytes.substr(i));
    if (!decoded) return false;
    i += decoded->length;
  }
  return true;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    if (const auto decoded = utf8_decode_one(bytes.substr(i))) {
      out.append(bytes.substr(i, decoded->length));
      i += decoded->length;
      continue;
    }
    // Skip the longest prefix that could still have begun a valid sequence.
    size_t skip = 1;
    // For E4 B8 followed by x, the prefix E4 B8 pads to a decodable sequence so two bytes are
    // skipped, then x stops the scan; for C0 80, C0 padded does not decode, so only one byte is
    // skipped.
    for (size_t n = 2; n <= 4 && i + n <= bytes.size(); ++n) {
      if (static_cast<unsigned char>(bytes[i + n - 1]) < 0x80 ||
          static_cast<unsigned char>(bytes[i + n - 1]) > 0xbf)
        break;
      std::string padded(bytes.substr(i, n));
      // A prefix is viable when completing it with continuation bytes could decode.
      padded.append(4 - n, static_cast<char>(0x80));
      if (!utf8_decode_one(padded)) break;
      skip = n;
    }
    utf8_append(out, 0xfffd);
    i += skip;
  }
  return out;
}

}  // namespace lumora
