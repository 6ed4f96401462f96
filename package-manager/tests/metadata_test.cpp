/*
 * Checks the JSON form of PackageMetadata and RepositoryIndex: the member order and pretty layout
 * on writing, and the error text, with line and column, on refused input.
 */
#include "metadata.h"

#include "format_utils.h"
#include "index.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

// A full manifest in written form. It is both parsed and expected back byte for byte, so its
// spacing is the writer's two-space indent, and its doubled permission shows that lists keep
// duplicates.
const char* const kFull = R"({
  "name": "Notes",
  "id": "notes",
  "version": "1.0",
  "description": "记事",
  "icon": "",
  "author": "A",
  "type": "webapp",
  "category": "utility",
  "permissions": [
    "net",
    "net"
  ],
  "entry": "index.html",
  "all_files": {
    "a/b.js": "bb",
    "index.html": "aa"
  }
})";

// Empty arrays and maps are written inline as [] and {}, and the text ends at the closing brace
// with no line feed.
TEST(MetadataJson, WritesTheElevenMembersInOrder) {
  EXPECT_EQ(
      json::write_pretty(PackageMetadata::new_metadata()),
      "{\n  \"name\": \"\",\n  \"id\": \"\",\n  \"version\": \"\",\n  \"description\": \"\",\n"
      "  \"icon\": \"\",\n  \"author\": \"\",\n  \"type\": \"\",\n  \"category\": \"\",\n"
      "  \"permissions\": [],\n  \"entry\": \"\",\n  \"all_files\": {}\n}");
  auto metadata = format_utils::parse_json<PackageMetadata>(kFull);
  EXPECT_EQ(metadata.permissions, (std::vector<std::string>{"net", "net"}));
  EXPECT_EQ(json::write_pretty(metadata), kFull);
}

TEST(MetadataJson, ReadingRefusesWithPositions) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string head = R"({"name":"n","id":"i","version":"v","description":"d","icon":"",)"
                           R"("author":"a","type":"t","category":"c","permissions":[],"entry":"e")";
  // A missing field is reported at the closing brace: {"name":"n"} is 12 characters, so column 12.
  // Names match by case, a repeated top-level field is refused and a leading byte order mark is
  // not skipped. Empty text gives column 0, and a JSON array is read by position and needs all 11
  // elements.
  const Case cases[] = {
      {head + "}", "missing field `all_files` at line 1 column 131"},
      {R"({"name":"n"})", "missing field `id` at line 1 column 12"},
      {R"({"Name":"n"})", "missing field `name` at line 1 column 12"},
      {"{\n  \"name\": null}", "invalid type: null, expected a string at line 2 column 14"},
      {R"({"version":"1","version":"1"})", "duplicate field `version` at line 1 column 24"},
      {head + R"(,"permissions":"sh"})", "duplicate field `permissions` at line 1 column 144"},
      {R"({"permissions":"sh"})",
       "invalid type: string \"sh\", expected a sequence at line 1 column 19"},
      {R"({"all_files":[]})", "invalid type: sequence, expected a map at line 1 column 13"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct PackageMetadata at line 1 column 1"},
      {R"(["n"])",
       "invalid length 1, expected struct PackageMetadata with 11 elements at line 1 "
       "column 5"},
  };
  for (const Case& c : cases) {
    std::string chain =
        testing::error_chain([&] { format_utils::parse_json<PackageMetadata>(c.text); });
    EXPECT_EQ(chain, c.message) << c.text;
  }
}

// Unknown members are skipped whatever their value, even when repeated. A repeated key inside
// all_files keeps the later value, unlike the refused repeats of declared fields.
TEST(MetadataJson, DropsUnknownMembersAndKeepsTheLaterDuplicateFile) {
  std::string text = std::string(kFull);
  text.insert(1, R"("extra": {"deep": [1, 2]}, "extra": 1,)");
  text.replace(text.find("\"a/b.js\": \"bb\""), 14, R"("a/b.js": "old", "a/b.js": "bb")");
  EXPECT_EQ(json::write_pretty(format_utils::parse_json<PackageMetadata>(text)), kFull);
}

TEST(IndexJson, ReadsBothFormsAndWritesTheLayout) {
  // The index also reads from a two-element array, packages then source, but writes the object
  // form. Each entry's members are written id, name, icon, author, latest_version, description,
  // location.
  RepositoryIndex empty = format_utils::parse_json<RepositoryIndex>("[[], []]");
  EXPECT_EQ(empty, RepositoryIndex{});
  EXPECT_EQ(json::write_pretty(empty), "{\n  \"packages\": [],\n  \"source\": []\n}");
  RepositoryIndex one{{{"a", "A", "", "me", "1.0", "d", "./packages/a/1.0"}}, {}};
  EXPECT_EQ(json::write_pretty(one),
            "{\n  \"packages\": [\n    {\n      \"id\": \"a\",\n      \"name\": \"A\",\n"
            "      \"icon\": \"\",\n      \"author\": \"me\",\n      \"latest_version\": \"1.0\",\n"
            "      \"description\": \"d\",\n      \"location\": \"./packages/a/1.0\"\n    }\n  ],\n"
            "  \"source\": []\n}");
  EXPECT_EQ(format_utils::parse_json<RepositoryIndex>(json::write_pretty(one)), one);
  EXPECT_EQ(testing::error_chain(
                [] { format_utils::parse_json<RepositoryIndex>(R"({"packages": []})"); }),
            "missing field `source` at line 1 column 16");
}

}  // namespace
}  // namespace lumora::pkgr
