/*
 * Exercises add_package and remove_package on a repository built by the RepoTest fixture: where
 * stored files, version history and index entries end up, and that a refused or failing add leaves
 * the repository as it was. Manifests are edited and written back with set_manifest, and hashes
 * come from crypto::file_hash, so each case states its expected error chain exactly. Adding checks
 * the manifest and every listed file before anything lands under packages, and it replaces a
 * stored version whole.
 */
#include "package_store.h"

#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::contents;
using testing::Files;
using testing::Lines;
using testing::names_in;
using testing::read_file;
using testing::RepoTest;
using testing::write_file;

// A stored version holds each listed file plus metadata.json copied byte for byte, and
// versions.txt gets the first version with no line feed.
TEST_F(RepoTest, AddStoresFilesHistoryAndIndexEntry) {
  RepoManager::init(repo);
  fs::path folder = make_package("notes", "1.0");
  add_package(manager(), folder);
  fs::path stored = repo / "packages/notes/1.0";
  EXPECT_EQ(read_file(stored / "index.html"), "notes 1.0");
  EXPECT_EQ(read_file(stored / "js/app.js"), "js");
  EXPECT_EQ(read_file(stored / "metadata.json"), read_file(folder / "metadata.json"));
  EXPECT_EQ(read_file(repo / "packages/notes/versions.txt"), "1.0");
  EXPECT_EQ(index().packages,
            (std::vector<PackageInfo>{{"notes", "Name notes", "", "Unknown", "1.0",
                                       "A Lumora web application", "./packages/notes/1.0"}}));

  // Adding 2.0 twice records it once in the history, and the notes entry moves to the newer
  // version rather than gaining a second entry.
  add_package(manager(), make_package("other", "3"));
  add_package(manager(), make_package("notes", "2.0"));
  add_package(manager(), make_package("notes", "2.0"));
  EXPECT_EQ(read_file(repo / "packages/notes/versions.txt"), "1.0\n2.0");
  EXPECT_EQ(ids(index().packages), (Lines{"notes@2.0", "other@3"}));
}

TEST_F(RepoTest, AddRefusesBadManifestsBeforeCopying) {
  RepoManager::init(repo);
  fs::path folder = make_package("notes", "1.0");
  PackageMetadata good = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
  struct Case {
    std::function<void(PackageMetadata&)> change;
    std::string chain;
  };
  // An all-uppercase copy of the real digest is refused, so digests are compared as exact text.
  // The message shows the manifest's value as expected and the file's as actual.
  std::string upper = good.all_files["index.html"];
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const Case cases[] = {
      {[](PackageMetadata& m) { m.id = ".."; }, "软件包ID \"..\" 无效: 必须是一个普通的路径组件"},
      {[](PackageMetadata& m) { m.version = "a/b"; },
       "版本 \"a/b\" 无效: 必须是一个普通的路径组件"},
      {[](PackageMetadata& m) { m.all_files.clear(); }, "metadata.all_files 必须至少包含一项"},
      {[](PackageMetadata& m) { m.all_files["zz/../../escape"] = "x"; },
       "文件路径 \"zz/../../escape\" 无效: 必须是不含 \"..\" 的相对路径"},
      {[](PackageMetadata& m) { m.all_files["/etc/hostname"] = "x"; },
       "文件路径 \"/etc/hostname\" 无效: 必须是不含 \"..\" 的相对路径"},
      {[](PackageMetadata& m) { m.all_files["js"] = "x"; },
       "路径是目录，不是文件: " + (folder / "js").native()},
      {[](PackageMetadata& m) { m.all_files["zz"] = "x"; },
       "文件不存在: " + (folder / "zz").native()},
      {[&](PackageMetadata& m) { m.all_files["index.html"] = upper; },
       "文件哈希不匹配: index.html (预期: " + upper + ", 实际: " + good.all_files["index.html"] +
           ")"},
  };
  // Each case starts from the good manifest with one change. Every refusal leaves no
  // packages/notes directory, no extra entry in the repository root and an empty index.
  for (const Case& c : cases) {
    PackageMetadata bad = good;
    c.change(bad);
    set_manifest(folder, bad);
    EXPECT_EQ(testing::error_chain([&] { add_package(manager(), folder); }), c.chain);
    // Nothing of the version, not even its directory, and no staging left behind.
    EXPECT_FALSE(fs::exists(repo / "packages/notes")) << c.chain;
    EXPECT_EQ(names_in(repo), (Lines{"config.toml", "index.json", "packages"})) << c.chain;
    EXPECT_TRUE(index().packages.empty());
  }
  // The escaping path was never followed to create a file outside the repository.
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

// A stored version, and the same version added again from a folder whose later file fails:
// the first file (index.html) has changed and would be copied before the failure shows.
TEST_F(RepoTest, AFailedAddLeavesTheStoredVersionByteForByte) {
  RepoManager::init(repo);
  fs::path folder = make_package("notes", "1.0");
  add_package(manager(), folder);
  fs::path outside = dir / "outside";
  write_file(outside / "app.js", "js");
  const Files stored = contents(repo / "packages");
  const std::string stored_index = read_file(repo / "index.json");
  // Link cases are reported with resolved paths, so the package directory is canonicalised to
  // match.
  fs::path package_dir = fs::canonical(folder);
  crypto::Sha256 other_bytes;
  other_bytes.update("other bytes");
  const std::string other_digest = other_bytes.hex_digest();

  struct Case {
    std::function<void()> break_later_file;
    std::string chain;
  };
  const Case cases[] = {
      {[&] { fs::remove(folder / "js/app.js"); }, "文件不存在: " + (folder / "js/app.js").native()},
      {[&] { write_file(folder / "js/app.js", "other bytes"); },
       "文件哈希不匹配: js/app.js (预期: " + crypto::file_hash(folder / "js/app.js") +
           ", 实际: " + other_digest + ")"},
      {[&] {
         fs::remove(folder / "js/app.js");
         fs::create_directory(folder / "js/app.js");
       },
       "路径是目录，不是文件: " + (folder / "js/app.js").native()},
      // The same bytes, reached through a link that leads out of the package.
      {[&] {
         fs::remove(folder / "js/app.js");
         fs::create_symlink(outside / "app.js", folder / "js/app.js");
       },
       "文件路径 " + (fs::canonical(outside) / "app.js").native() + " 不在包目录 " +
           package_dir.native() + " 内"},
      {[&] {
         fs::remove_all(folder / "js");
         fs::create_directory_symlink(outside, folder / "js");
       },
       "文件路径 " + (fs::canonical(outside) / "app.js").native() + " 不在包目录 " +
           package_dir.native() + " 内"},
  };
  for (const Case& c : cases) {
    // Every case rebuilds js/app.js and rehashes a changed index.html into the manifest first, so
    // index.html passes and only the later file fails.
    fs::remove_all(folder / "js");
    write_file(folder / "js/app.js", "js");
    write_file(folder / "index.html", "changed");
    PackageMetadata metadata = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
    metadata.add_file("index.html", crypto::file_hash(folder / "index.html"));
    set_manifest(folder, metadata);
    c.break_later_file();
    EXPECT_EQ(testing::error_chain([&] { add_package(manager(), folder); }), c.chain);
    // The stored tree and index.json must match the snapshot taken before, so the changed
    // index.html was not written over the stored one.
    EXPECT_EQ(contents(repo / "packages"), stored) << c.chain;
    EXPECT_EQ(read_file(repo / "index.json"), stored_index) << c.chain;
    EXPECT_EQ(names_in(repo), (Lines{"config.toml", "index.json", "packages"})) << c.chain;
  }
}

TEST_F(RepoTest, AddingAStoredVersionAgainReplacesItWhole) {
  RepoManager::init(repo);
  fs::path folder = make_package("notes", "1.0");
  const PackageMetadata second = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
  // The first build has a file where the second has a directory, and one file more.
  fs::remove_all(folder / "js");
  write_file(folder / "js", "once a file");
  write_file(folder / "gone.txt", "listed no more");
  PackageMetadata first = second;
  first.all_files.erase("js/app.js");
  first.add_file("js", crypto::file_hash(folder / "js"));
  first.add_file("gone.txt", crypto::file_hash(folder / "gone.txt"));
  set_manifest(folder, first);
  add_package(manager(), folder);

  // The second build turns js back into a directory and drops gone.txt. After adding it, the
  // stored 1.0 holds only the second build's files and the history still lists 1.0 once.
  fs::remove(folder / "js");
  write_file(folder / "js/app.js", "js");
  set_manifest(folder, second);
  add_package(manager(), folder);
  EXPECT_EQ(contents(repo / "packages/notes/1.0"),
            (Files{{"index.html", "notes 1.0"},
                   {"js/app.js", "js"},
                   {"metadata.json", read_file(folder / "metadata.json")}}));
  EXPECT_EQ(read_file(repo / "packages/notes/versions.txt"), "1.0");
}

// Links that stay inside the package are followed; a file named like another one's staging
// name in an earlier build is a file of its own.
TEST_F(RepoTest, AddStoresEveryListedFileWithItsOwnBytes) {
  RepoManager::init(repo);
  fs::path folder = make_package("notes", "1.0");
  write_file(folder / "pages/home.html", "home");
  fs::create_symlink("pages/home.html", folder / "home.html");
  fs::create_directory_symlink("js", folder / "scripts");
  write_file(folder / "x.txt", "x");
  write_file(folder / ".x.txt.part", "a file of the package");
  PackageMetadata metadata = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
  // home.html and scripts/ are relative links resolved inside the package, and .x.txt.part is
  // listed as an ordinary file. Each key's hash is taken through its link.
  for (const char* key : {"home.html", "scripts/app.js", "x.txt", ".x.txt.part"}) {
    metadata.add_file(key, crypto::file_hash(folder / key));
  }
  set_manifest(folder, metadata);
  add_package(manager(), folder);
  // Linked entries are stored as plain files with the target's bytes, under the key's name.
  EXPECT_EQ(contents(repo / "packages/notes/1.0"),
            (Files{{".x.txt.part", "a file of the package"},
                   {"home.html", "home"},
                   {"index.html", "notes 1.0"},
                   {"js/app.js", "js"},
                   {"metadata.json", read_file(folder / "metadata.json")},
                   {"scripts/app.js", "js"},
                   {"x.txt", "x"}}));
}

// Removing 2.0 deletes its directory and history line and points the entry at 1.0. Removing the
// last version also deletes versions.txt and the entry.
TEST_F(RepoTest, RemovingAVersionMovesTheEntryToTheNewestRemaining) {
  RepoManager::init(repo);
  add_package(manager(), make_package("notes", "1.0"));
  add_package(manager(), make_package("notes", "2.0"));
  remove_package(manager(), "notes", "2.0");
  EXPECT_FALSE(fs::exists(repo / "packages/notes/2.0"));
  EXPECT_EQ(read_file(repo / "packages/notes/versions.txt"), "1.0");
  ASSERT_EQ(index().packages.size(), 1u);
  EXPECT_EQ(index().packages[0].latest_version, "1.0");
  EXPECT_EQ(index().packages[0].location, "./packages/notes/1.0");

  remove_package(manager(), "notes", "1.0");
  EXPECT_FALSE(fs::exists(repo / "packages/notes/versions.txt"));
  EXPECT_TRUE(index().packages.empty());
}

TEST_F(RepoTest, RemovingAPackageDropsItsFolderAndEveryEntry) {
  RepoManager::init(repo);
  add_package(manager(), make_package("notes", "1.0"));
  add_package(manager(), make_package("other", "1.0"));
  // A second copy of the notes entry is saved to show that removing the package drops every entry
  // with its id.
  RepositoryIndex with_copy = index();
  with_copy.packages.push_back(with_copy.packages[0]);
  format_utils::save_json(with_copy, repo / "index.json");
  remove_package(manager(), "notes", std::nullopt);
  EXPECT_FALSE(fs::exists(repo / "packages/notes"));
  EXPECT_EQ(ids(index().packages), (Lines{"other@1.0"}));

  // Empty, ".." and slash-containing names are refused for both id and version before anything is
  // deleted, as the check on other/1.0 shows.
  for (const std::string bad : {"", "..", "a/b"}) {
    const std::string refusal = "\"" + bad + "\" 无效: 必须是一个普通的路径组件";
    EXPECT_EQ(testing::error_chain([&] { remove_package(manager(), "other", bad); }),
              "版本 " + refusal);
    EXPECT_EQ(testing::error_chain([&] { remove_package(manager(), bad, std::nullopt); }),
              "软件包ID " + refusal);
  }
  EXPECT_TRUE(fs::exists(repo / "packages/other/1.0/index.html"));

  // With index.json gone the call fails with the system error, yet packages/other is already
  // removed, so the folder goes before the index is read.
  fs::remove(repo / "index.json");
  EXPECT_EQ(testing::error_chain([&] { remove_package(manager(), "other", std::nullopt); }),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(repo / "packages/other"));
}

}  // namespace
}  // namespace lumora::pkgr
