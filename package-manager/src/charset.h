#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::pkgr {

// An encoding of the WHATWG Encoding Standard, by its canonical name ("UTF-8", "Shift_JIS").
struct Encoding {
  const char* name;
  const char* iconv_name;  // nullptr where iconv is not used
};

// The encoding a label names, compared without case and surrounding white space.
const Encoding* encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, when the value is visible ASCII and
// parses as a media type.
std::optional<std::string> charset_parameter(std::string_view content_type);

// The body as UTF-8: decoded by the charset of `content_type` when it names a known
// encoding, else as UTF-8. A byte-order mark overrides both and is dropped; invalid
// sequences become U+FFFD.
std::string decode_text(std::string_view body, const std::optional<std::string>& content_type);

}  // namespace lumora::pkgr
