#include "proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <memory>

#include "ascii_text.h"
#include "common/utf8.h"

namespace lumora::pkgr {

namespace {

std::optional<std::string> first_set(const EnvironmentLookup& lookup, const char* upper,
                                     const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = lookup(name);
    if (value != nullptr && is_valid_utf8(value)) return std::string(value);
  }
  return std::nullopt;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Scheme and host as libcurl's URL parser reads them; nothing when it refuses the text.
std::optional<UrlParts> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts parts;
  for (auto [part, out] :
       {std::pair{CURLUPART_SCHEME, &parts.scheme}, {CURLUPART_HOST, &parts.host}}) {
    char* value = nullptr;
    if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK) return std::nullopt;
    *out = value;
    curl_free(value);
  }
  return parts;
}

// A proxy variable's value: scheme (http when none is written) and authority; a path is
// dropped. Schemes other than HTTP(S) and SOCKS make the value unusable.
std::optional<std::string> parse_proxy(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string text = *value;
  size_t separator = text.find("://");
  if (separator == std::string::npos) {
    text = "http://" + text;
    separator = 4;
  }
  std::string scheme = ascii_lower(std::string_view(text).substr(0, separator));
  static constexpr std::array usable{"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  bool known = false;
  for (const char* name : usable) known = known || scheme == name;
  if (!known) return std::nullopt;

  std::string_view rest = std::string_view(text).substr(separator + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto parts = parse_url(text);
  if (authority.empty() || !parts || parts->host.empty()) return std::nullopt;
  return scheme + "://" + std::string(authority);
}

// An address or a network of NO_PROXY, in network byte order.
struct IpRange {
  int family;
  std::array<unsigned char, 16> bytes;
  int prefix_bits;

  bool contains(int other_family, const std::array<unsigned char, 16>& other) const {
    if (other_family != family) return false;
    for (int bit = 0; bit < prefix_bits; ++bit) {
      int mask = 0x80 >> (bit % 8);
      if ((bytes[bit / 8] & mask) != (other[bit / 8] & mask)) return false;
    }
    return true;
  }
};

std::optional<IpRange> parse_ip(std::string_view text) {
  IpRange range{};
  std::string address(text);
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, address.c_str(), range.bytes.data()) == 1) {
      range.family = family;
      range.prefix_bits = family == AF_INET ? 32 : 128;
      return range;
    }
  }
  return std::nullopt;
}

std::optional<IpRange> parse_ip_range(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return parse_ip(text);
  auto range = parse_ip(text.substr(0, slash));
  std::string_view bits = text.substr(slash + 1);
  if (!range || bits.empty() || bits.size() > 3) return std::nullopt;
  int prefix = 0;
  for (char c : bits) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > range->prefix_bits) return std::nullopt;
  range->prefix_bits = prefix;
  return range;
}

// A domain entry matches the domain itself and every subdomain.
bool domain_matches(std::string_view entry, std::string_view host) {
  if (entry == host) return true;
  if (entry.starts_with('.') && entry.substr(1) == host) return true;
  if (host.size() <= entry.size() || !host.ends_with(entry)) return false;
  return entry.starts_with('.') || host[host.size() - entry.size() - 1] == '.';
}

bool bypasses_proxy(const std::optional<std::string>& no_proxy, std::string host) {
  if (!no_proxy) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto host_ip = parse_ip(host);
  std::string_view list = *no_proxy;
  while (true) {
    size_t comma = list.find(',');
    std::string_view entry = trim_ascii_whitespace(list.substr(0, comma));
    if (!entry.empty()) {
      auto range = parse_ip_range(entry);
      if (range) {
        if (host_ip && range->contains(host_ip->family, host_ip->bytes)) return true;
      } else if (entry == "*" || (!host_ip && domain_matches(entry, host))) {  // "*": all hosts
        return true;
      }
    }
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

ProxyEnvironment read_proxy_environment(const EnvironmentLookup& lookup) {
  ProxyEnvironment environment;
  environment.all = first_set(lookup, "ALL_PROXY", "all_proxy");
  environment.http = first_set(lookup, "HTTP_PROXY", "http_proxy");
  environment.https = first_set(lookup, "HTTPS_PROXY", "https_proxy");
  environment.no_proxy = first_set(lookup, "NO_PROXY", "no_proxy");
  environment.cgi = lookup("REQUEST_METHOD") != nullptr;
  return environment;
}

std::optional<std::string> proxy_for_url(const ProxyEnvironment& environment,
                                         std::string_view url) {
  if (environment.cgi) return std::nullopt;
  auto target = parse_url(std::string(url));
  if (!target || bypasses_proxy(environment.no_proxy, ascii_lower(target->host))) {
    return std::nullopt;
  }
  std::string scheme = ascii_lower(target->scheme);
  std::optional<std::string> chosen;
  if (scheme == "http")
    chosen = parse_proxy(environment.http);
  else if (scheme == "https")
    chosen = parse_proxy(environment.https);
  else
    return std::nullopt;
  return chosen ? chosen : parse_proxy(environment.all);
}

}  // namespace lumora::pkgr
