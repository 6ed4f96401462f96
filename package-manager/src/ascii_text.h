#pragma once

#include <string>
#include <string_view>

namespace lumora::pkgr {

// Case and white space as protocol texts (header names, labels, host names) know them:
// ASCII only.

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Without leading and trailing tabs, line feeds, form feeds, carriage returns and spaces.
inline std::string_view trim_ascii_whitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = "\t\n\f\r ";
  size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

}  // namespace lumora::pkgr
