#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace lumora::core {

// "Sun, 06 Nov 1994 08:49:37 GMT": the 29 bytes of an IMF-fixdate.
constexpr size_t kHttpDateLength = 29;

// Writes the date into `out`, which holds at least kHttpDateLength bytes.
void format_http_date(std::time_t when, char* out);

// Reads the three forms HTTP allows: IMF-fixdate, RFC 850 and asctime. Nothing when the
// text is none of them.
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace lumora::core
