/*
 * Tests RepoManager's init, create and open inside the fixture's temporary HOME. init writes the
 * default config and an empty index. Run again on an existing repository, it resets both while
 * leaving stored package files on disk.
 */
#include "repo.h"

#include "package_store.h"
#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::read_file;
using testing::RepoTest;
using testing::write_file;

TEST_F(RepoTest, InitWritesDefaultsAndResetsAnExistingRepository) {
  RepoManager::init(repo);
  EXPECT_EQ(read_file(repo / "config.toml"),
            "cache_dir = \"" + (dir / "cache/lumora-pkgr/cache").native() + "\"\nsource = []\n");
  EXPECT_EQ(read_file(repo / "index.json"), "{\n  \"packages\": [],\n  \"source\": []\n}");
  add_package(manager(), make_package("notes", "1.0"));
  write_file(repo / "config.toml", "cache_dir = \"/x\"\n");
  // The second init discards the edited cache_dir and the listed package, but packages/notes
  // stays.
  RepoManager::init(repo);
  EXPECT_TRUE(fs::exists(repo / "packages/notes/1.0/index.html"));
  EXPECT_EQ(manager().config().cache_dir, (dir / "cache/lumora-pkgr/cache").native());
  EXPECT_TRUE(index().packages.empty());

  // The base "~/base" expands against the fixture's HOME, and the name becomes a directory below
  // it.
  RepoManager created = RepoManager::create("named", "~/base");
  EXPECT_EQ(created.repo_path(), dir / "base/named");
  EXPECT_TRUE(fs::is_directory(dir / "base/named/packages"));
}

TEST_F(RepoTest, OpenNeedsAnExistingPathAndWritesAMissingConfig) {
  // open refuses a missing directory and does not create it.
  EXPECT_EQ(testing::error_chain([&] { RepoManager::open(dir / "missing"); }),
            "仓库目录不存在: " + (dir / "missing").native());
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // An existing directory with no config is enough: open writes config.toml itself.
  fs::create_directory(repo);
  EXPECT_EQ(manager().repo_path(), repo);
  EXPECT_TRUE(fs::exists(repo / "config.toml"));
}

}  // namespace
}  // namespace lumora::pkgr
