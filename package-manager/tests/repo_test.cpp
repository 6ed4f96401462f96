#include "repo.h"

#include "app.h"
#include "crypto.h"
#include "format_utils.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

using testing::read_file;
using testing::write_file;
using Lines = std::vector<std::string>;

struct RepoTest : ::testing::Test {
  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().native()};
  testing::ScopedEnv xdg{"XDG_CACHE_HOME", (dir / "cache").native()};
  fs::path repo = dir / "repo";

  RepoManager manager() { return RepoManager::open(repo); }

  // A package folder holding index.html and js/app.js, its manifest listing both.
  fs::path make_package(const std::string& id, const std::string& version) {
    fs::path folder = dir / ("src-" + id + "-" + version);
    app::init(folder);
    write_file(folder / "index.html", id + " " + version);
    write_file(folder / "js/app.js", "js");
    PackageMetadata metadata = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
    metadata.id = id;
    metadata.name = "Name " + id;
    metadata.version = version;
    metadata.add_file("index.html", crypto::file_hash(folder / "index.html"));
    metadata.add_file("js/app.js", crypto::file_hash(folder / "js/app.js"));
    set_manifest(folder, metadata);
    return folder;
  }
  void set_manifest(const fs::path& folder, const PackageMetadata& metadata) {
    write_file(folder / "metadata.json", json::write_pretty(metadata));
  }
  RepositoryIndex index() { return format_utils::load_json<RepositoryIndex>(repo / "index.json"); }
  std::vector<std::string> ids(const std::vector<PackageInfo>& list) {
    std::vector<std::string> out;
    for (const PackageInfo& info : list) out.push_back(info.id + "@" + info.latest_version);
    return out;
  }
};

TEST_F(RepoTest, InitWritesDefaultsAndResetsAnExistingRepository) {
  RepoManager::init(repo);
  EXPECT_EQ(read_file(repo / "config.toml"),
            "cache_dir = \"" + (dir / "cache/lumora-pkgr/cache").native() + "\"\nsource = []\n");
  EXPECT_EQ(read_file(repo / "index.json"), "{\n  \"packages\": [],\n  \"source\": []\n}");
  manager().add_package(make_package("notes", "1.0"));
  write_file(repo / "config.toml", "cache_dir = \"/x\"\n");
  RepoManager::init(repo);
  EXPECT_TRUE(fs::exists(repo / "packages/notes/1.0/index.html"));
  EXPECT_EQ(manager().config().cache_dir, (dir / "cache/lumora-pkgr/cache").native());
  EXPECT_TRUE(index().packages.empty());

  RepoManager created = RepoManager::create("named", "~/base");
  EXPECT_EQ(created.repo_path(), dir / "base/named");
  EXPECT_TRUE(fs::is_directory(dir / "base/named/packages"));
}

TEST_F(RepoTest, OpenNeedsAnExistingPathAndWritesAMissingConfig) {
  EXPECT_EQ(testing::error_chain([&] { RepoManager::open(dir / "missing"); }),
            "仓库目录不存在: " + (dir / "missing").native());
  EXPECT_FALSE(fs::exists(dir / "missing"));
  fs::create_directory(repo);
  EXPECT_EQ(manager().repo_path(), repo);
  EXPECT_TRUE(fs::exists(repo / "config.toml"));
}

TEST_F(RepoTest, AddStoresFilesHistoryAndIndexEntry) {
  RepoManager::init(repo);
  fs::path folder = make_package("notes", "1.0");
  manager().add_package(folder);
  fs::path stored = repo / "packages/notes/1.0";
  EXPECT_EQ(read_file(stored / "index.html"), "notes 1.0");
  EXPECT_EQ(read_file(stored / "js/app.js"), "js");
  EXPECT_EQ(read_file(stored / "metadata.json"), read_file(folder / "metadata.json"));
  EXPECT_EQ(read_file(repo / "packages/notes/versions.txt"), "1.0");
  EXPECT_EQ(index().packages,
            (std::vector<PackageInfo>{{"notes", "Name notes", "", "Unknown", "1.0",
                                       "A Lumora web application", "./packages/notes/1.0"}}));

  manager().add_package(make_package("other", "3"));
  manager().add_package(make_package("notes", "2.0"));
  manager().add_package(make_package("notes", "2.0"));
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
    bool creates_version_dir;
  };
  std::string upper = good.all_files["index.html"];
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const Case cases[] = {
      {[](PackageMetadata& m) { m.id = ".."; }, "软件包ID \"..\" 无效: 必须是一个普通的路径组件",
       false},
      {[](PackageMetadata& m) { m.version = "a/b"; }, "版本 \"a/b\" 无效: 必须是一个普通的路径组件",
       false},
      {[](PackageMetadata& m) { m.all_files.clear(); }, "metadata.all_files 必须至少包含一项",
       true},
      {[](PackageMetadata& m) { m.all_files["../../escape"] = "x"; },
       "文件路径 \"../../escape\" 无效: 必须是不含 \"..\" 的相对路径", true},
      {[](PackageMetadata& m) { m.all_files["/etc/hostname"] = "x"; },
       "文件路径 \"/etc/hostname\" 无效: 必须是不含 \"..\" 的相对路径", true},
      {[](PackageMetadata& m) { m.all_files["js"] = "x"; },
       "路径是目录，不是文件: " + (folder / "js").native(), true},
      {[](PackageMetadata& m) { m.all_files["zz"] = "x"; },
       "文件不存在: " + (folder / "zz").native(), true},
      {[&](PackageMetadata& m) { m.all_files["index.html"] = upper; },
       "文件哈希不匹配: index.html (预期: " + upper + ", 实际: " + good.all_files["index.html"] +
           ")",
       true},
  };
  for (const Case& c : cases) {
    fs::remove_all(repo / "packages/notes");
    PackageMetadata bad = good;
    c.change(bad);
    set_manifest(folder, bad);
    EXPECT_EQ(testing::error_chain([&] { manager().add_package(folder); }), c.chain);
    EXPECT_EQ(fs::exists(repo / "packages/notes/1.0"), c.creates_version_dir) << c.chain;
    EXPECT_FALSE(fs::exists(repo / "packages/notes/1.0/index.html"));
    EXPECT_FALSE(fs::exists(repo / "packages/notes/versions.txt"));
    EXPECT_TRUE(index().packages.empty());
  }
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST_F(RepoTest, RemovingAVersionMovesTheEntryToTheNewestRemaining) {
  RepoManager::init(repo);
  manager().add_package(make_package("notes", "1.0"));
  manager().add_package(make_package("notes", "2.0"));
  manager().remove_package("notes", "2.0");
  EXPECT_FALSE(fs::exists(repo / "packages/notes/2.0"));
  EXPECT_EQ(read_file(repo / "packages/notes/versions.txt"), "1.0");
  ASSERT_EQ(index().packages.size(), 1u);
  EXPECT_EQ(index().packages[0].latest_version, "1.0");
  EXPECT_EQ(index().packages[0].location, "./packages/notes/1.0");

  manager().remove_package("notes", "1.0");
  EXPECT_FALSE(fs::exists(repo / "packages/notes/versions.txt"));
  EXPECT_TRUE(index().packages.empty());
}

TEST_F(RepoTest, RemovingAPackageDropsItsFolderAndEveryEntry) {
  RepoManager::init(repo);
  manager().add_package(make_package("notes", "1.0"));
  manager().add_package(make_package("other", "1.0"));
  RepositoryIndex with_copy = index();
  with_copy.packages.push_back(with_copy.packages[0]);
  format_utils::save_json(with_copy, repo / "index.json");
  manager().remove_package("notes", std::nullopt);
  EXPECT_FALSE(fs::exists(repo / "packages/notes"));
  EXPECT_EQ(ids(index().packages), (Lines{"other@1.0"}));

  for (const char* bad : {"", "..", "a/b"}) {
    EXPECT_NE(testing::error_chain([&] { manager().remove_package("other", bad); }), "no error");
    EXPECT_NE(testing::error_chain([&] { manager().remove_package(bad, std::nullopt); }),
              "no error");
  }
  EXPECT_TRUE(fs::exists(repo / "packages/other/1.0/index.html"));

  fs::remove(repo / "index.json");
  EXPECT_EQ(testing::error_chain([&] { manager().remove_package("other", std::nullopt); }),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(repo / "packages/other"));
}

TEST_F(RepoTest, CleanKeepsTheCurrentVersionOfEachFolder) {
  RepoManager::init(repo);
  for (const char* version : {"1.0", "1.1", "2.0"}) {
    manager().add_package(make_package("three", version));
  }
  for (const char* version : {"9.0", "10.0"}) manager().add_package(make_package("nine", version));
  manager().add_package(make_package("one", "1"));
  RepositoryIndex before = index();
  before.source.push_back(before.packages[0]);
  format_utils::save_json(before, repo / "index.json");
  write_file(dir / "cache/lumora-pkgr/metadata.json", "{}");
  // Without a history the two greatest names stay.
  for (const char* name : {"a", "b", "c"}) fs::create_directories(repo / "packages/loose" / name);

  manager().clean();
  EXPECT_FALSE(fs::exists(dir / "cache/lumora-pkgr"));
  EXPECT_FALSE(fs::exists(repo / "packages/three/1.0"));
  EXPECT_FALSE(fs::exists(repo / "packages/three/1.1"));
  EXPECT_TRUE(fs::exists(repo / "packages/three/2.0"));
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

  fs::remove_all(repo / "packages");
  EXPECT_EQ(testing::error_chain([&] { manager().clean(); }),
            "No such file or directory (os error 2)");
}

TEST_F(RepoTest, UpdateLocalIndexRebuildsFromDisk) {
  RepoManager::init(repo);
  manager().add_package(make_package("notes", "1.0"));
  manager().add_package(make_package("gone", "1.0"));
  manager().add_package(make_package("bare", "1.0"));
  fs::remove_all(repo / "packages/gone/1.0");
  fs::remove(repo / "packages/bare/1.0/metadata.json");
  fs::create_directories(repo / "packages/empty");
  fs::create_directory_symlink(repo / "packages/notes", repo / "packages/linked");
  RepositoryIndex stale = index();
  stale.source = stale.packages;
  format_utils::save_json(stale, repo / "index.json");

  manager().update_local_index();
  RepositoryIndex rebuilt = index();
  ASSERT_EQ(ids(rebuilt.packages), (Lines{"notes@1.0"}));
  // Relative to the repository, as add and install write it, whatever path opened it.
  EXPECT_EQ(rebuilt.packages[0].location, "./packages/notes/1.0");
  EXPECT_EQ(rebuilt.source, stale.source);

  testing::ScopedCwd cwd(repo);
  RepoManager::open(".").update_local_index();
  EXPECT_EQ(index().packages[0].location, "./packages/notes/1.0");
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
