/*
 * Tests that a staged build either replaces a package's version directory whole or, when never put
 * in place, leaves the stored one as it was, with no staging directory left behind either way. A
 * second test checks that staging entries left at the repository's top level are removed when the
 * manager is created, while entries that only look like them stay.
 */
#include "version_staging.h"

#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::contents;
using testing::Files;
using testing::names_in;
using testing::RepoTest;
using testing::write_file;

TEST(StagedVersion, TheVersionDirectoryHoldsTheNewBuildWholeOrTheStoredOneUntouched) {
  struct Case {
    Files stored;
    bool put_in_place;
    Files expected;
  };
  const Files stored = {{"old.txt", "old"}, {"shared.txt", "stored"}};
  const Files built = {{"js/new.js", "js"}, {"shared.txt", "new"}};
  // The second case shows a replacement, not a merge: old.txt must disappear and shared.txt must
  // read "new". The third case shows that nothing appears when the build is dropped and nothing
  // was stored.
  const Case cases[] = {
      {{}, true, built},
      {stored, true, built},
      {{}, false, {}},
      {stored, false, stored},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    fs::path repo = dir / "repo";
    fs::path version_dir = repo / "packages/notes/1.0";
    fs::create_directories(repo / "packages");
    for (const auto& [key, bytes] : c.stored) write_file(version_dir / key, bytes);
    {
      StagedVersion staged(repo);
      // The staging directory sits directly in the repository, which is why checking
      // names_in(repo) at the end shows whether it was cleaned up.
      EXPECT_EQ(staged.path().parent_path(), repo);
      for (const auto& [key, bytes] : built) write_file(staged.path() / key, bytes);
      if (c.put_in_place) staged.put_in_place(version_dir);
    }
    // In a case with no files expected, the version directory must not exist at all, not even as
    // an empty directory.
    EXPECT_EQ(contents(version_dir), c.expected);
    EXPECT_EQ(fs::exists(version_dir), !c.expected.empty());
    // Whether the build was put in place or dropped, leaving the scope leaves only "packages" at
    // the top of the repository.
    EXPECT_EQ(names_in(repo), (std::vector<std::string>{"packages"}));
  }
}

TEST_F(RepoTest, TakingTheLockRemovesWhatAKilledCommandStaged) {
  RepoManager::init(repo);
  write_file(repo / ".lumora-pkgr-staging-99999-0/js/app.js", "partial");
  write_file(repo / ".lumora-pkgr-staging-99999-1", "");
  // Names that are not the staging area's, and a package that happens to share the name.
  write_file(repo / ".staging/mine.txt", "mine");
  write_file(repo / "packages/.lumora-pkgr-staging-1-0/1.0/index.html", "a package");
  manager();
  EXPECT_EQ(names_in(repo),
            (std::vector<std::string>{".staging", "config.toml", "index.json", "packages"}));
  EXPECT_EQ(contents(repo / "packages"),
            (Files{{".lumora-pkgr-staging-1-0/1.0/index.html", "a package"}}));
}

}  // namespace
}  // namespace lumora::pkgr
