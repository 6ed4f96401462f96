/*
 * Checks that update_local_index rebuilds index.json from the packages directory and keeps the
 * stored source list.
 */
#include "local_index.h"

#include "package_store.h"
#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::Lines;
using testing::RepoTest;

TEST_F(RepoTest, UpdateLocalIndexRebuildsFromDisk) {
  RepoManager::init(repo);
  add_package(manager(), make_package("notes", "1.0"));
  add_package(manager(), make_package("gone", "1.0"));
  add_package(manager(), make_package("bare", "1.0"));
  fs::remove_all(repo / "packages/gone/1.0");
  fs::remove(repo / "packages/bare/1.0/metadata.json");
  fs::create_directories(repo / "packages/empty");
  fs::create_directory_symlink(repo / "packages/notes", repo / "packages/linked");
  RepositoryIndex stale = index();
  stale.source = stale.packages;
  format_utils::save_json(stale, repo / "index.json");

  update_local_index(manager());
  RepositoryIndex rebuilt = index();
  ASSERT_EQ(ids(rebuilt.packages), (Lines{"notes@1.0"}));
  // Relative to the repository, as add and install write it, whatever path opened it.
  EXPECT_EQ(rebuilt.packages[0].location, "./packages/notes/1.0");
  EXPECT_EQ(rebuilt.source, stale.source);

  // Opening the repository as "." still gives the relative location.
  testing::ScopedCwd cwd(repo);
  update_local_index(RepoManager::open("."));
  EXPECT_EQ(index().packages[0].location, "./packages/notes/1.0");
}

}  // namespace
}  // namespace lumora::pkgr
