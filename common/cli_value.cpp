/*
 * Checks a raw argument against its value type and says why it is refused. A Path value only has
 * to be non-empty, and a Text value has to be valid UTF-8. A U16 value must also parse through
 * parse_i64 and fit the range, and the parse errors become the reasons the parser shows.
 */
#include "cli_value.h"

#include "utf8.h"

namespace lumora::cli {

std::variant<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::string("cannot parse integer from empty string");
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') {
    if (text.size() == 1) return std::string("invalid digit found in string");
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::string("invalid digit found in string");
    const int digit = c - '0';
    // A negative number is built by subtracting digits, so "-9223372036854775808" fits where
    // adding then negating would overflow.
    const bool overflow = __builtin_mul_overflow(value, 10, &value) ||
                          (negative ? __builtin_sub_overflow(value, digit, &value)
                                    : __builtin_add_overflow(value, digit, &value));
    if (overflow) {
      return std::string(negative ? "number too small to fit in target type"
                                  : "number too large to fit in target type");
    }
  }
  return value;
}

std::optional<ValueRefusal> check_value(ValueType type, std::string_view raw) {
  switch (type) {
    case ValueType::Path:
      if (raw.empty()) return ValueRefusal{ValueRefusal::Kind::Empty, "", ""};
      return std::nullopt;
    case ValueType::Text:
      if (!is_valid_utf8(raw)) return ValueRefusal{ValueRefusal::Kind::InvalidUtf8, "", ""};
      return std::nullopt;
    case ValueType::U16: {
      if (!is_valid_utf8(raw)) return ValueRefusal{ValueRefusal::Kind::InvalidUtf8, "", ""};
      const auto parsed = parse_i64(raw);
      if (const auto* reason = std::get_if<std::string>(&parsed)) {
        return ValueRefusal{ValueRefusal::Kind::Invalid, std::string(raw), *reason};
      }
      const std::int64_t value = std::get<std::int64_t>(parsed);
      // The range is checked only after parsing, so "-1" is refused here as out of range, while
      // "99999999999999999999" is refused earlier by parse_i64 as too large.
      if (value < 0 || value > 65535) {
        // The message shows the number as read, not as typed ("+070000" shows as 70000).
        const std::string shown = std::to_string(value);
        return ValueRefusal{ValueRefusal::Kind::Invalid, shown, shown + " is not in 0..=65535"};
      }
      return std::nullopt;
    }
  }
  // Reached only for a type value outside the listed cases, which is accepted.
  return std::nullopt;
}

}  // namespace lumora::cli
