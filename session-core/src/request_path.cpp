/*
 * Turns a request target into a relative file path. path_of_target strips any scheme, authority
 * and query. decode_request_path then percent-decodes the path, checks it is UTF-8, vets each
 * segment and drops leading slashes.
 */
#include "request_path.h"

#include "common/utf8.h"

namespace lumora::core {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that is not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Decoding runs before the segment checks, so "%2e%2e" is refused as ".." and "%2F" becomes a
    // separator that splits segments.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string_view path_of_target(std::string_view target) {
  // The absolute form ("http://host/path") names the path after the authority.
  const size_t scheme_end = target.find("://");
  if (!target.starts_with('/') && scheme_end != std::string_view::npos) {
    const size_t path_start = target.find_first_of("/?", scheme_end + 3);
    if (path_start == std::string_view::npos || target[path_start] == '?') return "/";
    target.remove_prefix(path_start);
  }
  return target.substr(0, target.find('?'));
}

RequestPath decode_request_path(std::string_view path) {
  std::string decoded = percent_decoded(path);
  if (!is_valid_utf8(decoded)) return {RequestPath::Outcome::NotUtf8, {}};

  std::string_view rest = decoded;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // Only the prefix is tested, so a segment such as "..backup" is refused as well.
    if (segment.starts_with("..") || segment.find('\\') != std::string_view::npos)
      return {RequestPath::Outcome::RejectedSegment, std::string(segment)};
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // "/a/b" becomes "a/b"; an all-slash path finds no other character and becomes empty, naming the
  // root itself.
  decoded.erase(0, decoded.find_first_not_of('/'));
  return {RequestPath::Outcome::Ok, std::move(decoded)};
}

}  // namespace lumora::core
