/*
 * Checks the version history file helpers and how record_package updates a RepositoryIndex in
 * memory.
 */
#include "index.h"

#include "format_utils.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

using testing::TempDir;
using testing::write_file;
using Lines = std::vector<std::string>;

TEST(VersionHistory, SplitsLinesLikeTheFileSays) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // Lines end at a line feed, and one carriage return before it is dropped. A lone carriage return
  // stays in the text, a final line feed adds no empty line, and empty text has no lines.
  const Case cases[] = {
      {"", {}},
      {"1.0", {"1.0"}},
      {"1.0\n", {"1.0"}},
      {"1.0\r\n1.1\r\n", {"1.0", "1.1"}},
      {"1.0\n\n1.1", {"1.0", "", "1.1"}},
      {"1.0\r1.1", {"1.0\r1.1"}},
      {"1.0\r", {"1.0\r"}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_version_history(c.text), c.lines) << c.text;
}

// The text that recording a version writes: none when the history lists it already, so the
// file stays byte for byte; else every line joined by single line feeds, the new one last.
TEST(VersionHistory, AddsEachVersionOnceWithoutAFinalLineFeed) {
  TempDir dir;
  fs::path file = dir / "versions.txt";
  struct Case {
    std::optional<std::string> text;  // of the file; nullopt: no file
    std::string version;
    std::optional<std::string> written;
  };
  // Each case starts from a fresh file, or none. A CRLF file is rewritten with bare line feeds
  // when a version is added, and "2.0 " with its trailing space counts as new, so versions are
  // compared exactly.
  const Case cases[] = {
      {std::nullopt, "1.0", "1.0"},
      {"", "1.0", "1.0"},
      {"1.0\r\n1.1\r\n", "1.1", std::nullopt},
      {"1.0\r\n1.1\r\n", "2.0", "1.0\n1.1\n2.0"},
      {"1.0\n2.0", "2.0 ", "1.0\n2.0\n2.0 "},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    if (c.text) write_file(file, *c.text);
    EXPECT_EQ(history_adding(file, c.version), c.written) << c.version;
  }
  // A history whose file or directory is missing reads as no versions.
  EXPECT_EQ(read_version_history(dir / "none/versions.txt"), Lines{});
}

TEST(VersionHistory, AHistoryThatCannotBeReadIsAnError) {
  TempDir dir;
  write_file(dir / "versions.txt", "1.0\n\xff");
  EXPECT_EQ(testing::error_chain([&] { history_adding(dir / "versions.txt", "2.0"); }),
            "stream did not contain valid UTF-8");
  fs::create_directories(dir / "folder/versions.txt");
  EXPECT_EQ(testing::error_chain([&] { history_adding(dir / "folder/versions.txt", "2.0"); }),
            "Is a directory (os error 21)");
}

// Only the first entry with the id changes, and it keeps its place. The later copy pushed at index
// 2 stays at version 1, and the location becomes ./packages/<id>/<version>.
TEST(PackageIndex, RecordingReplacesTheFirstMatchingEntryInPlace) {
  auto manifest = [](std::string id, std::string version) {
    PackageMetadata metadata;
    metadata.id = std::move(id);
    metadata.version = std::move(version);
    return metadata;
  };
  RepositoryIndex index;
  record_package(index, manifest("a", "1"));
  record_package(index, manifest("b", "1"));
  index.packages.push_back(index.packages[0]);
  record_package(index, manifest("a", "2"));
  ASSERT_EQ(index.packages.size(), 3u);
  EXPECT_EQ(index.packages[0].latest_version, "2");
  EXPECT_EQ(index.packages[0].location, "./packages/a/2");
  EXPECT_EQ(index.packages[1].id, "b");
  EXPECT_EQ(index.packages[2].latest_version, "1");
}

}  // namespace
}  // namespace lumora::pkgr
