/*
 * Checks the fsxg directory helpers against a real temporary tree: creating nested directories,
 * removing trees and links, and listing regular files, plus the wording of each refusal.
 */
#include "fsxg.h"

#include <algorithm>

#include "test_support.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The listing order is not what is checked, so both sides are compared sorted.
std::vector<std::string> sorted_texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) texts.push_back(path.native());
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Creating is idempotent: a trailing slash, an already existing directory and an empty path all
// pass. A failure carries the path as given and wraps the system error.
TEST(CreateDirectory, AcceptsExistingAndReportsThePathGiven) {
  TempDir dir;
  fsxg::create_directory(dir / "a/b/c/");
  fsxg::create_directory(dir / "a/b");
  fsxg::create_directory("");
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  testing::write_file(dir / "file", "x");
  EXPECT_EQ(testing::error_chain([&] { fsxg::create_directory(dir / "file/sub"); }),
            "无法创建目录: " + (dir / "file/sub").native() + " <- Not a directory (os error 20)");
}

// A missing directory is not an error. A link inside the tree and a link given as the path are
// removed themselves, so the file behind them stays, and a regular file is refused.
TEST(RemoveDirectory, RemovesTreesAndLinksButNotTheirTargets) {
  TempDir dir;
  fsxg::remove_directory(dir / "missing");
  testing::write_file(dir / "target/keep", "k");
  testing::write_file(dir / "tree/x/y", "y");
  fs::create_directory_symlink(dir / "target", dir / "tree/link");
  fs::create_directory_symlink(dir / "target", dir / "toplink");
  fsxg::remove_directory(dir / "tree");
  fsxg::remove_directory(dir / "toplink");
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_FALSE(fs::is_symlink(dir / "toplink"));
  EXPECT_EQ(testing::read_file(dir / "target/keep"), "k");
  EXPECT_EQ(testing::error_chain([&] { fsxg::remove_directory(dir / "target/keep"); }),
            "路径不是目录: " + (dir / "target/keep").native());
}

TEST(GetDirectoryFiles, ListsRegularFilesWithoutFollowingLinks) {
  TempDir dir;
  testing::write_file(dir / "pkg/a.txt", "a");
  testing::write_file(dir / "pkg/sub/b.txt", "b");
  testing::write_file(dir / "pkg/.hidden", "h");
  testing::write_file(dir / "outside/c.txt", "c");
  fs::create_symlink(dir / "pkg/a.txt", dir / "pkg/link.txt");
  fs::create_directory_symlink(dir / "outside", dir / "pkg/linkdir");

  // Each listed path starts with the argument as spelled: a trailing slash is kept and nothing
  // more is added, and a dotted path is kept unresolved with a slash appended. A lone "." becomes
  // the canonical working directory, and links to files and directories are left out.
  std::string root = (dir / "pkg/").native();
  EXPECT_EQ(sorted_texts(fsxg::get_directory_files(root)),
            (std::vector<std::string>{root + ".hidden", root + "a.txt", root + "sub/b.txt"}));
  std::string dotted = (dir / "pkg/./sub/..").native();
  EXPECT_EQ(
      sorted_texts(fsxg::get_directory_files(dotted)),
      (std::vector<std::string>{dotted + "/.hidden", dotted + "/a.txt", dotted + "/sub/b.txt"}));

  testing::ScopedCwd cwd(dir / "pkg");
  std::string canonical = fs::canonical(dir / "pkg").native();
  EXPECT_EQ(sorted_texts(fsxg::get_directory_files(".")),
            (std::vector<std::string>{canonical + "/.hidden", canonical + "/a.txt",
                                      canonical + "/sub/b.txt"}));
}

TEST(GetDirectoryFiles, RefusesMissingPathsAndFiles) {
  TempDir dir;
  testing::write_file(dir / "f", "");
  EXPECT_EQ(testing::error_chain([&] { fsxg::get_directory_files(dir / "none"); }),
            "目录不存在: " + (dir / "none").native());
  EXPECT_EQ(testing::error_chain([&] { fsxg::get_directory_files(dir / "f"); }),
            "路径不是目录: " + (dir / "f").native());
}

}  // namespace
}  // namespace lumora::pkgr
