/*
 * Tests how source URLs become request addresses: joining a base with a relative part, rebasing
 * locations taken from an index, percent-encoding ids and versions the same way as file keys, and
 * finding a source by id.
 */
#include "source_address.h"

#include <gtest/gtest.h>

namespace lumora::pkgr {
namespace {

SourceConfig source_at(const char* url) {
  // Only the url varies between cases; the other fields are fixed.
  return {"main", "Main", url, true, false};
}

TEST(SourceAddress, PutsExactlyOneSlashAfterTheBase) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://h/repo", "index.json", "http://h/repo/index.json"},
      {"http://h/repo/", "index.json", "http://h/repo/index.json"},
      {"http://h/repo///", "packages/a/1.0/x", "http://h/repo/packages/a/1.0/x"},
      {"http://h/repo/packages/a/1.0//", "metadata.json",
       "http://h/repo/packages/a/1.0/metadata.json"},
      {"", "metadata.json", "/metadata.json"},
      {"http://h//repo", "index.json", "http://h//repo/index.json"},
  };
  for (auto [base, rest, expected] : cases) EXPECT_EQ(join_address(base, rest), expected) << base;
  EXPECT_EQ(source_index_address(source_at("https://h/r//")), "https://h/r/index.json");
}

TEST(SourceAddress, RewritesOnlyTheRepositorysOwnLocations) {
  // Only a location beginning "./packages/" with more after it is rebased onto the source url. A
  // bare relative path, an absolute URL, an absolute file path, and "./packages" alone come back
  // unchanged.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://h/r", "./packages/notes/1.0", "http://h/r/packages/notes/1.0"},
      {"http://h/r/", "./packages/notes/1.0", "http://h/r/packages/notes/1.0"},
      {"http://h/r", "packages/notes/1.0", "packages/notes/1.0"},
      {"http://h/r", "https://cdn/notes/1.0", "https://cdn/notes/1.0"},
      {"http://h/r", "/srv/r/packages/notes/1.0", "/srv/r/packages/notes/1.0"},
      {"http://h/r", "./packages", "./packages"},
  };
  for (auto [url, location, expected] : cases) {
    EXPECT_EQ(location_at_source(source_at(url), location), expected) << location;
  }
}

TEST(SourceAddress, EncodesIdsAndVersionsAsFileKeysAre) {
  // The expected addresses show the encoding: '%' becomes %25, space %20, '#' %23, '?' %3F and '='
  // %3D. A non-ASCII character becomes its UTF-8 bytes in upper-case hex, while '/', '.', '~', '_'
  // and '-' stay.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"./packages/x%41y/1.0", "http://h/r/packages/x%2541y/1.0", "x%41y"},
      {"./packages/app #1/1 ?a=b", "http://h/r/packages/app%20%231/1%20%3Fa%3Db", "app #1"},
      {"./packages/\u4e2d/v~1.0_-", "http://h/r/packages/%E4%B8%AD/v~1.0_-", "\u4e2d"},
  };
  for (auto [location, expected, key] : cases) {
    EXPECT_EQ(location_at_source(source_at("http://h/r"), location), expected) << location;
    // One encoding for both: a key names a file as the id names a directory.
    std::string encoded_key = file_address("b", key).substr(2);
    EXPECT_NE(std::string(expected).find("/packages/" + encoded_key + "/"), std::string::npos)
        << key;
  }
}

TEST(SourceAddress, FindsTheFirstSourceWithTheId) {
  // Ids may repeat: find_source returns the first match, compares case-sensitively, and matches
  // nothing for an empty id.
  RepositoryConfig config{"",
                          {{"a", "first", "http://1", true, false},
                           {"b", "", "http://2", true, false},
                           {"a", "second", "http://3", true, false}}};
  ASSERT_NE(find_source(config, "a"), nullptr);
  EXPECT_EQ(find_source(config, "a")->name, "first");
  EXPECT_EQ(find_source(config, "A"), nullptr);
  EXPECT_EQ(find_source(config, ""), nullptr);
}

}  // namespace
}  // namespace lumora::pkgr
