/*
 * Tests location_transport, which decides whether a download location may use plain HTTP given the
 * repository's sources, and check_location, which refuses a location that is not HTTPS when only
 * HTTPS is allowed. The three configs differ in which sources require HTTPS and whether those
 * sources are enabled.
 */
#include "source_transport.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lumora::pkgr {
namespace {

// "nested" lies under "lax" and requires HTTPS while "lax" does not, and "lax" is the one disabled
// source.
const RepositoryConfig kConfig{"",
                               {{"secure", "", "https://h/secure/", true, true},
                                {"plain", "", "http://h/plain", true, false},
                                {"lax", "", "https://h/lax", false, false},
                                {"nested", "", "https://h/lax/strict", true, true}}};

// No source requires HTTPS.
const RepositoryConfig kPlainConfig{
    "", {{"plain", "", "http://h/plain", true, false}, {"lax", "", "https://h/lax", true, false}}};
// A disabled source that requires HTTPS still counts: install can name it.
const RepositoryConfig kDisabledSecureConfig{"",
                                             {{"plain", "", "http://h/plain", true, false},
                                              {"secure", "", "https://h/secure", false, true}}};

TEST(SourceTransport, ALocationGoesAsTheSourcesThatCouldHaveGivenIt) {
  const std::tuple<const RepositoryConfig*, const char*, Transport> cases[] = {
      {&kConfig, "https://h/secure/packages/a/1", Transport::HttpsOnly},
      {&kConfig, "http://h/plain/packages/a/1", Transport::HttpOrHttps},
      {&kConfig, "https://h/lax/packages/a/1", Transport::HttpOrHttps},
      // Under two sources: one requiring HTTPS is enough.
      {&kConfig, "https://h/lax/strict/packages/a/1", Transport::HttpsOnly},
      // Under none (a location the upstream index gave whole): any source of the repository
      // could have given it.
      {&kConfig, "https://cdn/a/1", Transport::HttpsOnly},
      {&kConfig, "https://h/secureish/a/1", Transport::HttpsOnly},
      {&kConfig, "https://h/plain/a/1", Transport::HttpsOnly},
      {&kPlainConfig, "https://cdn/a/1", Transport::HttpOrHttps},
      {&kPlainConfig, "http://cdn/a/1", Transport::HttpOrHttps},
      {&kDisabledSecureConfig, "http://h/plain/a/1", Transport::HttpOrHttps},
      {&kDisabledSecureConfig, "https://cdn/a/1", Transport::HttpsOnly},
  };
  for (auto [config, location, expected] : cases) {
    EXPECT_EQ(location_transport(*config, location), expected) << location;
  }
}

TEST(SourceTransport, RefusesALocationThatHttpsAloneCannotReach) {
  for (const char* location :
       {"http://cdn/a/1", "HTTPS://cdn/a/1", "./packages/a/1", "", "http://h/secure/a/1"}) {
    std::string expected = "源配置要求使用HTTPS，但索引中的位置不是HTTPS: " + std::string(location);
    EXPECT_EQ(testing::error_chain([&] { location_transport(kConfig, location); }), expected);
    EXPECT_EQ(testing::error_chain([&] { check_location(Transport::HttpsOnly, location); }),
              expected);
    EXPECT_NO_THROW(check_location(Transport::HttpOrHttps, location));
  }
}

}  // namespace
}  // namespace lumora::pkgr
