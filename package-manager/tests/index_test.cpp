#include "index.h"

#include "format_utils.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Lines = std::vector<std::string>;

TEST(VersionHistory, SplitsLinesLikeTheFileSays) {
  struct Case {
    std::string text;
    Lines lines;
  };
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

TEST(VersionHistory, RecordsEachVersionOnceWithoutAFinalLineFeed) {
  TempDir repo;
  fs::create_directories(repo / "packages/notes");
  fs::path file = repo / "packages/notes/versions.txt";
  update_version_history("notes", "1.0", repo.path());
  EXPECT_EQ(testing::read_file(file), "1.0");

  testing::write_file(file, "1.0\r\n1.1\r\n");
  update_version_history("notes", "1.1", repo.path());
  EXPECT_EQ(testing::read_file(file), "1.0\r\n1.1\r\n");
  update_version_history("notes", "2.0", repo.path());
  EXPECT_EQ(testing::read_file(file), "1.0\n1.1\n2.0");
  update_version_history("notes", "2.0 ", repo.path());
  EXPECT_EQ(read_version_history(file), (Lines{"1.0", "1.1", "2.0", "2.0 "}));
  EXPECT_EQ(read_version_history(repo / "packages/none/versions.txt"), Lines{});
}

TEST(VersionHistory, FailsWithoutThePackageFolder) {
  TempDir repo;
  EXPECT_EQ(testing::error_chain([&] { update_version_history("x", "1", repo.path()); }),
            "No such file or directory (os error 2)");
}

TEST(PackageIndex, UpdatesTheFirstMatchingEntryInPlace) {
  testing::TempDir dir;
  fs::path path = dir / "index.json";
  PackageMetadata metadata;
  for (const char* id : {"a", "b"}) {
    metadata.id = id;
    metadata.version = "1";
    update_package_index(metadata, path);
  }
  RepositoryIndex index = format_utils::load_json<RepositoryIndex>(path);
  index.packages.push_back(index.packages[0]);
  format_utils::save_json(index, path);
  metadata.id = "a";
  metadata.version = "2";
  update_package_index(metadata, path);
  index = format_utils::load_json<RepositoryIndex>(path);
  ASSERT_EQ(index.packages.size(), 3u);
  EXPECT_EQ(index.packages[0].latest_version, "2");
  EXPECT_EQ(index.packages[0].location, "./packages/a/2");
  EXPECT_EQ(index.packages[1].id, "b");
  EXPECT_EQ(index.packages[2].latest_version, "1");

  write_file(path, "{\"packages\": []}");
  EXPECT_EQ(testing::error_chain([&] { update_package_index(metadata, path); }),
            "missing field `source` at line 1 column 16");
  EXPECT_EQ(read_file(path), "{\"packages\": []}");
}

}  // namespace
}  // namespace lumora::pkgr
