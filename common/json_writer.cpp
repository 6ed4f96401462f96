#include "common/json_writer.h"

#include <charconv>
#include <cmath>

namespace lumora::json {
namespace {

void write_string(std::string& out, std::string_view text) {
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

// indent < 0 writes compactly; otherwise `level` is the nesting depth of `value`.
void write_value(std::string& out, const Value& value, int indent, int level) {
  auto new_line = [&](int depth) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * depth), ' ');
  };
  auto write_items = [&](char open, char close, const auto& items, const auto& write_item) {
    out += open;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      new_line(level + 1);
      write_item(items[i]);
    }
    if (!items.empty()) new_line(level);
    out += close;
  };
  switch (value.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
    case Value::Kind::Unsigned: out += std::to_string(value.as_unsigned()); break;
    case Value::Kind::Signed: out += std::to_string(value.as_signed()); break;
    case Value::Kind::Float:
      out += std::isfinite(value.as_float()) ? format_float(value.as_float()) : "null";
      break;
    case Value::Kind::String: write_string(out, value.as_string()); break;
    case Value::Kind::Array:
      write_items('[', ']', value.as_array(),
                  [&](const Value& element) { write_value(out, element, indent, level + 1); });
      break;
    case Value::Kind::Object:
      write_items('{', '}', value.as_object(), [&](const Value::Member& member) {
        write_string(out, member.key);
        out += indent < 0 ? ":" : ": ";
        write_value(out, member.value, indent, level + 1);
      });
      break;
  }
}

}  // namespace

std::string write_compact(const Value& value) {
  std::string out;
  write_value(out, value, -1, 0);
  return out;
}

std::string write_pretty(const Value& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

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
