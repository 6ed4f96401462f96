/*
 * Tests proxy_for_url: which environment variable supplies the proxy for a URL, how its value is
 * normalized, and how no_proxy bypasses it. read_proxy_environment is fed a lookup over a std::map
 * rather than the process environment, so each case sees exactly the variables it lists. An empty
 * result means a direct connection.
 */
#include "proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace lumora::pkgr {
namespace {

// The lookup returns nullptr for a name missing from the map, as getenv does for an unset
// variable. Otherwise it returns a pointer into the map's own string.
ProxyEnvironment environment_of(const std::map<std::string, std::string>& variables) {
  return read_proxy_environment([&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
}

struct ProxyCase {
  std::map<std::string, std::string> variables;
  const char* url;
  const char* expected;  // nullptr: a direct connection
};

TEST(ProxyForUrl, FollowsTheEnvironment) {
  // The order is the scheme's own variable, upper case before lower, then ALL_PROXY. A value whose
  // scheme is unusable ("ftp" for HTTP_PROXY) falls through to ALL_PROXY, and one with nothing
  // behind it ("gopher", or empty) gives a direct connection. The scheme is lower-cased and path
  // and query are cut, while percent-encoded user information is kept. REQUEST_METHOD being set,
  // even to an empty string, disables every proxy.
  const ProxyCase cases[] = {
      {{}, "http://example.com/", nullptr},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http://example.com/", "http://p:3128"},
      {{{"http_proxy", "http://p:3128"}}, "http://example.com/", "http://p:3128"},
      // Upper case wins over lower case.
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:2"}},
       "http://example.com/",
       "http://upper:1"},
      // The scheme picks the variable.
      {{{"HTTP_PROXY", "http://p:1"}}, "https://example.com/", nullptr},
      {{{"HTTPS_PROXY", "http://s:2"}}, "https://example.com/", "http://s:2"},
      {{{"https_proxy", "http://s:2"}}, "http://example.com/", nullptr},
      // ALL_PROXY stands in for both, behind the scheme's own variable.
      {{{"ALL_PROXY", "socks5h://a:1080"}}, "https://example.com/", "socks5h://a:1080"},
      {{{"all_proxy", "http://a:1"}, {"HTTP_PROXY", "http://h:2"}},
       "http://example.com/",
       "http://h:2"},
      {{{"ALL_PROXY", "http://a:1"}, {"HTTP_PROXY", "ftp://h:2"}},
       "http://example.com/",
       "http://a:1"},
      // No scheme means http; a path is dropped; user information is kept.
      {{{"HTTP_PROXY", "127.0.0.1:3128"}}, "http://example.com/", "http://127.0.0.1:3128"},
      {{{"HTTP_PROXY", "HTTP://u:p%40w@p:8080/x?y"}},
       "http://example.com/",
       "http://u:p%40w@p:8080"},
      {{{"HTTP_PROXY", ""}}, "http://example.com/", nullptr},
      {{{"HTTP_PROXY", "gopher://p:70"}}, "http://example.com/", nullptr},
      // A CGI program takes no proxy at all.
      {{{"HTTP_PROXY", "http://p:1"}, {"ALL_PROXY", "http://a:1"}, {"REQUEST_METHOD", "GET"}},
       "http://example.com/",
       nullptr},
      {{{"https_proxy", "http://p:1"}, {"REQUEST_METHOD", ""}}, "https://example.com/", nullptr},
  };
  for (const ProxyCase& c : cases) {
    auto proxy = proxy_for_url(environment_of(c.variables), c.url);
    // Turning the optional into text lets one EXPECT_EQ show both sides when a case fails.
    std::string shown = proxy ? *proxy : "(direct)";
    EXPECT_EQ(shown, c.expected ? c.expected : "(direct)") << c.url;
  }
}

struct NoProxyCase {
  const char* no_proxy;
  const char* url;
  bool bypassed;
};

TEST(ProxyForUrl, NoProxyListsHostsDomainsAndNetworks) {
  // Entries are split on commas, trimmed and compared without case. A domain matches itself and
  // its subdomains but not a name merely ending in it ("badexample.com"), and a leading dot still
  // matches the bare domain. "*" matches everything. Addresses match exactly or by CIDR prefix,
  // IPv6 in brackets included, with no name resolution: localhost does not match 127.0.0.1. An
  // empty list bypasses nothing.
  const NoProxyCase cases[] = {
      {"example.com", "http://example.com/", true},
      {"example.com", "http://www.example.com/", true},
      {"example.com", "http://badexample.com/", false},
      {".example.com", "http://example.com/", true},
      {".example.com", "http://a.example.com:8080/x", true},
      {"other.org, example.com ", "http://EXAMPLE.com/", true},
      {"*", "http://anything.net/", true},
      {"*", "http://10.1.2.3/", true},
      {"127.0.0.1", "http://127.0.0.1:8080/", true},
      {"127.0.0.1", "http://127.0.0.2/", false},
      {"10.0.0.0/8", "http://10.200.3.4/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"::1", "http://[::1]:8080/", true},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"127.0.0.1", "http://localhost/", false},
      {"", "http://example.com/", false},
  };
  for (const NoProxyCase& c : cases) {
    // HTTP_PROXY is always set, so an empty result can only mean the host was bypassed. The
    // lower-case no_proxy spelling is the one read here.
    auto environment = environment_of({{"HTTP_PROXY", "http://p:1"}, {"no_proxy", c.no_proxy}});
    EXPECT_EQ(!proxy_for_url(environment, c.url).has_value(), c.bypassed)
        << c.no_proxy << " / " << c.url;
  }
}

}  // namespace
}  // namespace lumora::pkgr
