#include "staged_version.h"

#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::contents;
using testing::Files;
using testing::names_in;
using testing::read_file;
using testing::RepoTest;
using testing::write_file;

const Files kStored = {
    {"1.0/old.txt", "old"}, {"1.0/shared.txt", "stored"}, {"versions.txt", "1.0"}};
const Files kBuilt = {{"js/new.js", "js"}, {"shared.txt", "new"}};

// The package folder's files after a version 1.0 built as kBuilt was put in place.
Files with_built(Files folder) {
  std::erase_if(folder, [](const auto& file) { return file.first.starts_with("1.0/"); });
  for (const auto& [key, bytes] : kBuilt) folder["1.0/" + key] = bytes;
  return folder;
}

TEST(StagedVersion, TheVersionDirectoryHoldsTheNewBuildWholeOrTheStoredOneUntouched) {
  struct Case {
    Files stored;
    bool put_in_place;
    Files expected;
  };
  const Case cases[] = {
      {{}, true, with_built({})},
      {kStored, true, with_built(kStored)},
      {{}, false, {}},
      {kStored, false, kStored},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    fs::path folder = dir / "packages/notes";
    fs::create_directories(dir / "packages");
    for (const auto& [key, bytes] : c.stored) write_file(folder / key, bytes);
    {
      StagedVersion staged(folder, "1.0");
      // Built inside its package folder, on the file system where it will stay.
      EXPECT_TRUE(staged.path().native().starts_with(folder.native() + "/.lumora-pkgr-staging-"))
          << staged.path();
      for (const auto& [key, bytes] : kBuilt) write_file(staged.path() / key, bytes);
      if (c.put_in_place) staged.put_in_place();
    }
    EXPECT_EQ(contents(folder), c.expected);
    // A package folder that the staging made goes with it when nothing was put in place.
    EXPECT_EQ(fs::exists(folder), !c.expected.empty());
    EXPECT_EQ(names_in(dir / "packages"), (std::vector<std::string>(!c.expected.empty(), "notes")));
  }
}

// The records are written once the version and the history are in place; when writing them
// fails, the folder is as it was, byte for byte, and a folder the staging made is gone.
TEST(StagedVersion, RecordsFollowTheVersionAndTheirFailurePutsEverythingBack) {
  for (const Files& stored : {Files{}, kStored}) {
    for (bool record_fails : {false, true}) {
      testing::TempDir dir;
      fs::path folder = dir / "packages/notes";
      fs::create_directories(dir / "packages");
      for (const auto& [key, bytes] : stored) write_file(folder / key, bytes);
      Files placed = with_built(stored);
      placed["versions.txt"] = "0.9\n1.0";
      std::string chain;
      {
        StagedVersion staged(folder, "1.0");
        for (const auto& [key, bytes] : kBuilt) write_file(staged.path() / key, bytes);
        chain = testing::error_chain([&] {
          staged.put_in_place("0.9\n1.0", [&] {
            Files in_place = contents(folder);
            std::erase_if(in_place, [](const auto& f) { return f.first.starts_with("."); });
            EXPECT_EQ(in_place, placed);
            if (record_fails) throw Error("无法写入文件: index.json");
          });
        });
      }
      EXPECT_EQ(chain, record_fails ? "无法写入文件: index.json" : "no error");
      EXPECT_EQ(contents(folder), record_fails ? stored : placed);
      EXPECT_EQ(fs::exists(folder), !stored.empty() || !record_fails);
    }
  }
}

TEST_F(RepoTest, TakingTheLockRepairsAndRemovesWhatAKilledCommandLeft) {
  RepoManager::init(repo);
  fs::path notes = repo / "packages/notes";
  // Killed between the two plain renames: 1.0 was set aside and nothing took its place.
  write_file(notes / ".lumora-pkgr-staging-99999-0/old/1.0/index.html", "stored 1.0");
  write_file(notes / ".lumora-pkgr-staging-99999-0/new/versions.txt", "1.0\n2.0");
  write_file(notes / "versions.txt", "1.0\n2.0");
  // Killed once the new 2.0 had taken the stored one's place.
  write_file(notes / "2.0/index.html", "new 2.0");
  write_file(notes / ".lumora-pkgr-staging-99999-1/old/2.0/index.html", "replaced 2.0");
  write_file(notes / ".lumora-pkgr-staging-99999-2/new/3.0/index.html", "partial");
  write_file(notes / ".versions.txt.99999-3.tmp", "1.0\n2.0\n3");
  write_file(repo / ".index.json.99999-4.tmp", "{\"packa");
  write_file(repo / ".config.toml.99999-5.tmp", "cache_");
  // Where earlier builds staged a version.
  write_file(repo / ".lumora-pkgr-staging-99999-6/js/app.js", "partial");
  // Names that only look like those, and a package whose id happens to be one.
  const Files kept = {{".index.json.tmp", "mine"},
                      {".index.json.1-x.tmp", "mine"},
                      {".staging/mine.txt", "mine"},
                      {"packages/.lumora-pkgr-staging-1-0/1.0/index.html", "a package"},
                      {"packages/notes/.versions.txt.tmp", "mine"},
                      {"packages/notes/.lumora-pkgr-staging-1-x/mine.txt", "mine"}};
  for (const auto& [key, bytes] : kept) write_file(repo / key, bytes);

  manager();
  Files expected = kept;
  expected["packages/notes/1.0/index.html"] = "stored 1.0";
  expected["packages/notes/2.0/index.html"] = "new 2.0";
  expected["packages/notes/versions.txt"] = "1.0\n2.0";
  expected["config.toml"] = read_file(repo / "config.toml");
  expected["index.json"] = read_file(repo / "index.json");
  EXPECT_EQ(contents(repo), expected);
}

}  // namespace
}  // namespace lumora::pkgr
