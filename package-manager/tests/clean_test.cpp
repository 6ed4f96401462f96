/*
 * Tests clean on a repository fixture. It removes the cache directory and keeps only each package
 * folder's current version directory. It empties the index's package list but keeps its sources,
 * and it fails with the bare OS error once the packages directory is gone.
 */
#include "clean.h"

#include "package_store.h"
#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::read_file;
using testing::RepoTest;
using testing::write_file;

TEST_F(RepoTest, CleanKeepsTheCurrentVersionOfEachFolder) {
  RepoManager::init(repo);
  for (const char* version : {"1.0", "1.1", "2.0"}) {
    add_package(manager(), make_package("three", version));
  }
  for (const char* version : {"9.0", "10.0"}) add_package(manager(), make_package("nine", version));
  add_package(manager(), make_package("one", "1"));
  RepositoryIndex before = index();
  // A duplicated source entry shows that clean writes the source list back unchanged.
  before.source.push_back(before.packages[0]);
  format_utils::save_json(before, repo / "index.json");
  write_file(dir / "cache/lumora-pkgr/metadata.json", "{}");
  // Without a history the two greatest names stay.
  for (const char* name : {"a", "b", "c"}) fs::create_directories(repo / "packages/loose" / name);

  clean(manager());
  EXPECT_FALSE(fs::exists(dir / "cache/lumora-pkgr"));
  EXPECT_FALSE(fs::exists(repo / "packages/three/1.0"));
  EXPECT_FALSE(fs::exists(repo / "packages/three/1.1"));
  EXPECT_TRUE(fs::exists(repo / "packages/three/2.0"));
  // versions.txt keeps listing all three versions after the older directories are deleted.
  EXPECT_EQ(read_file(repo / "packages/three/versions.txt"), "1.0\n1.1\n2.0");
  // 10.0 is the current version although it sorts before 9.0 as a name.
  EXPECT_TRUE(fs::exists(repo / "packages/nine/10.0"));
  EXPECT_FALSE(fs::exists(repo / "packages/nine/9.0"));
  EXPECT_TRUE(fs::exists(repo / "packages/one/1"));
  EXPECT_FALSE(fs::exists(repo / "packages/loose/a"));
  EXPECT_TRUE(fs::exists(repo / "packages/loose/b"));
  EXPECT_TRUE(fs::exists(repo / "packages/loose/c"));
  EXPECT_TRUE(index().packages.empty());
  EXPECT_EQ(index().source, before.source);

  // With no packages directory, clean fails with the OS error alone and adds no context of its
  // own.
  fs::remove_all(repo / "packages");
  EXPECT_EQ(testing::error_chain([&] { clean(manager()); }),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumora::pkgr
