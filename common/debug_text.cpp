/*
 * Renders bytes as a quoted, escaped string for debug output. It decodes UTF-8 one code point at a
 * time and falls back to \xNN, one byte at a time, where decoding fails.
 */
#include "debug_text.h"

#include <cstdio>

#include "utf8.h"

namespace lumora {

namespace {

void append_hex_escape(std::string& out, const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

bool is_escaped_code_point(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0xad ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xfeff;
}

}  // namespace

std::string debug_quoted(std::string_view bytes) {
  std::string out = "\"";
  size_t i = 0;
  while (i < bytes.size()) {
    const auto decoded = utf8_decode_one(bytes.substr(i));
    // Only the first byte of an undecodable run is escaped, and decoding resumes at the next byte,
    // so a then byte FF renders as "a\xFF".
    if (!decoded) {
      append_hex_escape(out, "\\x%02X", static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    const char32_t c = decoded->code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        // Code points in these ranges are written as hex escapes instead of as themselves.
        if (is_escaped_code_point(c)) {
          append_hex_escape(out, "\\u{%x}", static_cast<unsigned>(c));
        } else {
          // Everything else is copied as its original bytes, not re-encoded.
          out.append(bytes.substr(i, decoded->length));
        }
    }
    i += decoded->length;
  }
  out += '"';
  return out;
}

std::string debug_optional(const std::string* value) {
  // A null pointer gives None.
  return value ? "Some(" + debug_quoted(*value) + ")" : "None";
}

}  // namespace lumora
