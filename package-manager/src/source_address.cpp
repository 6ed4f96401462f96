#include "source_address.h"

namespace lumora::pkgr {

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// A path as an address holds it: every byte outside A-Z a-z 0-9 and "-._~/" as %XX.
std::string percent_encoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : path) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0f];
    }
  }
  return encoded;
}

}  // namespace

std::string join_address(std::string_view base, std::string_view rest) {
  return std::string(without_trailing_slashes(base)) + "/" + std::string(rest);
}

std::string source_index_address(const SourceConfig& source) {
  return join_address(source.url, "index.json");
}

std::string location_at_source(const SourceConfig& source, const std::string& location) {
  constexpr std::string_view kOwnPackages = "./packages/";
  if (!location.starts_with(kOwnPackages)) return location;
  return join_address(source.url,
                      "packages/" + percent_encoded(location.substr(kOwnPackages.size())));
}

std::string file_address(std::string_view version_base, std::string_view key) {
  return join_address(version_base, percent_encoded(key));
}

const SourceConfig* find_source(const RepositoryConfig& config, std::string_view id) {
  for (const SourceConfig& source : config.source) {
    if (source.id == id) return &source;
  }
  return nullptr;
}

}  // namespace lumora::pkgr
