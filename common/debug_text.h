#pragma once

#include <string>
#include <string_view>

namespace lumora {

// A value in double quotes, escaped the way a debug rendering shows it:
// \" \\ \t \r \n \0, other control characters as \u{…} in lower-case hex,
// printable non-ASCII as is, and bytes that are not UTF-8 as \xNN.
std::string debug_quoted(std::string_view bytes);

// `None`, or `Some("…")` with the value quoted as above.
std::string debug_optional(const std::string* value);

}  // namespace lumora
