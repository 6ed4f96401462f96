#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::pkgr {

// The proxy variables as found in the environment: for each, the upper-case name when it
// is set (and UTF-8), else the lower-case one.
struct ProxyEnvironment {
  std::optional<std::string> all;
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::optional<std::string> no_proxy;
  // REQUEST_METHOD is set: we may be a CGI program, whose Proxy header a client can set
  // and which would arrive as HTTP_PROXY.
  bool cgi = false;
};

using EnvironmentLookup = std::function<const char*(const char* name)>;

ProxyEnvironment read_proxy_environment(const EnvironmentLookup& lookup);

// The proxy for `url` as libcurl takes it ("http://user:pass@host:3128"), or nothing for
// a direct connection.
std::optional<std::string> proxy_for_url(const ProxyEnvironment& environment, std::string_view url);

}  // namespace lumora::pkgr
