#include "common/json_writer.h"

#include <charconv>
#include <cmath>

namespace lumora::json {
namespace detail {

void Writer::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for a long string, a few escapes and what follows it at once: growing by doubling
  // would copy it again and, for a moment, hold both copies.
  out.reserve(out.size() + text.size() + text.size() / 8 + 64);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void Writer::key(std::string_view name) {
  string(name);
  out += indent < 0 ? ":" : ": ";
}

void Writer::item(size_t index, int level) {
  if (index > 0) out += ',';
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<size_t>(indent * (level + 1)), ' ');
}

void Writer::close(char bracket, size_t count, int level) {
  if (count > 0 && indent >= 0) {
    out += '\n';
    out.append(static_cast<size_t>(indent * level), ' ');
  }
  out += bracket;
}

void Writer::value(const Value& value, int level) {
  switch (value.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
    case Value::Kind::Unsigned: out += std::to_string(value.as_unsigned()); break;
    case Value::Kind::Signed: out += std::to_string(value.as_signed()); break;
    case Value::Kind::Float:
      out += std::isfinite(value.as_float()) ? format_float(value.as_float()) : "null";
      break;
    case Value::Kind::String: string(value.as_string()); break;
    case Value::Kind::Array: write_typed(*this, value.as_array(), level); break;
    case Value::Kind::Object: {
      const Value::Object& members = value.as_object();
      open('{');
      for (size_t i = 0; i < members.size(); ++i) {
        item(i, level);
        key(members[i].key);
        this->value(members[i].value, level + 1);
      }
      close('}', members.size(), level);
      break;
    }
  }
}

}  // namespace detail

// The shortest digits that read back the same: a plain decimal with at least one fraction
// digit from 1e-5 up to 1e16 ("0.00001", "100.0"), a digit, its fraction and an exponent
// beyond ("1e16", "1.5e-6").
std::string format_float(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, end - buffer);  // like -1.2345e+06
  const bool negative = text.front() == '-';
  const size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(negative, e - negative)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  std::string out = negative ? "-" : "";
  if (value == 0) return out.append("0.0");
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 16) {
    out.append(digits).append(point - length, '0').append(".0");
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, point).append(".").append(digits, point);
  } else if (point > -5 && point <= 0) {
    out.append("0.").append(-point, '0').append(digits);
  } else {
    out.append(digits, 0, 1);
    if (length > 1) out.append(".").append(digits, 1);
    out.append("e").append(std::to_string(point - 1));
  }
  return out;
}

}  // namespace lumora::json
