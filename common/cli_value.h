#pragma once

// Reading a value by its type, with the reasons the parser gives for refusing one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli.h"

namespace lumora::cli {

struct ValueRefusal {
  enum class Kind {
    Empty,        // "a value is required for … but none was supplied"
    InvalidUtf8,  // "invalid UTF-8 was detected in one or more arguments"
    Invalid,      // "invalid value '<shown>' for …: <reason>"
  };
  Kind kind;
  std::string shown;
  std::string reason;
};

std::optional<ValueRefusal> check_value(ValueType type, std::string_view raw);

// A 64-bit decimal integer: an optional "+" or "-", then ASCII digits and nothing else. When
// the text is not one, the reason: "cannot parse integer from empty string", "invalid digit
// found in string" (a sign alone included), or "number too large to fit in target type" ("too
// small" below the range).
std::variant<std::int64_t, std::string> parse_i64(std::string_view text);

}  // namespace lumora::cli
