#include "source_transport.h"

#include <gtest/gtest.h>

#include "source_address.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

const RepositoryConfig kConfig{"",
                               {{"secure", "", "https://h/secure/", true, true},
                                {"plain", "", "http://h/plain", true, false},
                                {"lax", "", "https://h/lax", false, false},
                                {"nested", "", "https://h/lax/strict", true, true}}};

const SourceConfig& source(const char* id) {
  return *find_source(kConfig, id);
}

TEST(SourceTransport, AnEntryGoesAsTheSourceUnderWhoseAddressItLies) {
  const std::tuple<const char*, const char*, Transport> cases[] = {
      {"https://h/secure/packages/a/1", "plain", Transport::HttpsOnly},
      {"http://h/plain/packages/a/1", "secure", Transport::HttpOrHttps},
      {"https://h/lax/packages/a/1", "secure", Transport::HttpOrHttps},
      // Under two sources: one requiring HTTPS is enough.
      {"https://h/lax/strict/packages/a/1", "plain", Transport::HttpsOnly},
      // Under none (a location the upstream index gave whole): the named source decides.
      {"https://cdn/a/1", "secure", Transport::HttpsOnly},
      {"https://cdn/a/1", "lax", Transport::HttpOrHttps},
      {"http://cdn/a/1", "plain", Transport::HttpOrHttps},
      {"https://h/secureish/a/1", "plain", Transport::HttpOrHttps},
  };
  for (auto [location, named, expected] : cases) {
    EXPECT_EQ(entry_transport(kConfig, source(named), location), expected) << location;
  }
}

TEST(SourceTransport, RefusesALocationThatHttpsAloneCannotReach) {
  for (const char* location : {"http://cdn/a/1", "HTTPS://cdn/a/1", "./packages/a/1", ""}) {
    std::string expected = "源配置要求使用HTTPS，但索引中的位置不是HTTPS: " + std::string(location);
    EXPECT_EQ(testing::error_chain([&] { entry_transport(kConfig, source("secure"), location); }),
              expected);
    EXPECT_EQ(testing::error_chain([&] { check_location(Transport::HttpsOnly, location); }),
              expected);
    EXPECT_NO_THROW(check_location(Transport::HttpOrHttps, location));
  }
}

}  // namespace
}  // namespace lumora::pkgr
