#include "package_store.h"

#include "repo_fixture.h"

namespace lumora::pkgr {
namespace {

using testing::Lines;
using testing::read_file;
using testing::RepoTest;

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
    EXPECT_EQ(testing::error_chain([&] { add_package(manager(), folder); }), c.chain);
    EXPECT_EQ(fs::exists(repo / "packages/notes/1.0"), c.creates_version_dir) << c.chain;
    EXPECT_FALSE(fs::exists(repo / "packages/notes/1.0/index.html"));
    EXPECT_FALSE(fs::exists(repo / "packages/notes/versions.txt"));
    EXPECT_TRUE(index().packages.empty());
  }
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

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
  RepositoryIndex with_copy = index();
  with_copy.packages.push_back(with_copy.packages[0]);
  format_utils::save_json(with_copy, repo / "index.json");
  remove_package(manager(), "notes", std::nullopt);
  EXPECT_FALSE(fs::exists(repo / "packages/notes"));
  EXPECT_EQ(ids(index().packages), (Lines{"other@1.0"}));

  for (const std::string bad : {"", "..", "a/b"}) {
    const std::string refusal = "\"" + bad + "\" 无效: 必须是一个普通的路径组件";
    EXPECT_EQ(testing::error_chain([&] { remove_package(manager(), "other", bad); }),
              "版本 " + refusal);
    EXPECT_EQ(testing::error_chain([&] { remove_package(manager(), bad, std::nullopt); }),
              "软件包ID " + refusal);
  }
  EXPECT_TRUE(fs::exists(repo / "packages/other/1.0/index.html"));

  fs::remove(repo / "index.json");
  EXPECT_EQ(testing::error_chain([&] { remove_package(manager(), "other", std::nullopt); }),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(repo / "packages/other"));
}

}  // namespace
}  // namespace lumora::pkgr
