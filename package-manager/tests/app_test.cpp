/*
 * Tests the app commands init, new_package, add_file and remove_file against real files. Each test
 * runs in a fresh temporary directory that is also the working directory. Results are checked by
 * reading metadata.json back through manifest(). Failures are checked by their error chain, which
 * lists the outer context first and joins each layer with " <- ".
 */
#include "app.h"

#include <sys/stat.h>

#include "crypto.h"
#include "format_utils.h"
#include "metadata.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

using testing::read_file;
using testing::write_file;

// Each test runs inside a fresh directory.
struct AppTest : ::testing::Test {
  testing::TempDir dir;
  // This is declared after dir, so the directory exists before it becomes the working directory.
  // Reverse destruction then restores the old directory before dir is removed.
  testing::ScopedCwd cwd{dir.path()};

  PackageMetadata manifest(const fs::path& package = ".") {
    return format_utils::load_json<PackageMetadata>(package / "metadata.json");
  }
  // Refusal messages name resolved paths, so the expectations resolve them the same way instead of
  // hard-coding the temporary directory.
  std::string canonical(const fs::path& path) { return fs::canonical(path).native(); }
};

TEST_F(AppTest, InitWritesDefaultsOnlyWhereMissing) {
  app::init(".");
  PackageMetadata metadata = manifest();
  EXPECT_EQ(metadata.id, "");
  EXPECT_EQ(metadata.version, "0.0.0");
  EXPECT_EQ(metadata.description, "A Lumora web application");
  EXPECT_EQ(metadata.author, "Unknown");
  EXPECT_EQ(metadata.type, "webapp");
  EXPECT_EQ(metadata.category, "utility");
  EXPECT_EQ(metadata.entry, "index.html");
  EXPECT_EQ(read_file(".gitignore"), "/target/");

  // Trailing slashes and "." after the last name do not change the id, which stays "demo".
  // "dots/.." has no such last name, so its id is left empty.
  for (const char* path : {"demo/", "x/demo/.", "deep/er/demo"}) {
    app::init(path);
    EXPECT_EQ(manifest(path).id, "demo") << path;
    EXPECT_EQ(manifest(path).name, "demo") << path;
  }
  app::init("dots/..");
  EXPECT_EQ(manifest("dots/..").id, "");

  // A repeated init keeps an existing metadata.json even when it is not JSON, but recreates a
  // missing .gitignore.
  write_file("demo/metadata.json", "not json");
  fs::remove("demo/.gitignore");
  app::init("demo");
  EXPECT_EQ(read_file("demo/metadata.json"), "not json");
  EXPECT_EQ(read_file("demo/.gitignore"), "/target/");
}

TEST_F(AppTest, NewJoinsTheIdToTheBaseAndReportsFailuresAsAChain) {
  // A relative id is joined onto the base. An absolute id is used as given, and the base is never
  // created.
  EXPECT_EQ(app::new_package("demo", "."), fs::path("./demo"));
  EXPECT_EQ(manifest("demo").id, "demo");
  fs::path absolute = dir / "abs";
  EXPECT_EQ(app::new_package(absolute.native(), "ignored"), absolute);
  EXPECT_FALSE(fs::exists("ignored"));

  // A plain file as the base makes directory creation fail with the OS error, and each layer adds
  // its own context to the chain.
  write_file("file", "");
  EXPECT_EQ(testing::error_chain([] { app::new_package("x", "file"); }),
            "无法初始化新应用包: x <- 无法创建包目录: file/x <- 无法创建目录: file/x <- Not a "
            "directory (os error 20)");
}

TEST_F(AppTest, AddEntersFilesWithKeysBelowThePackage) {
  app::init(".");
  write_file("index.html", "<html>");
  write_file("js/app.js", "x");
  write_file("a\\b.txt", "b");
  fs::create_symlink("index.html", "link.html");

  // The key is the path relative to the package after ".." is resolved, so js/../index.html is
  // entered as index.html.
  app::add_file("js/../index.html", ".");
  EXPECT_EQ(manifest().all_files,
            (std::map<std::string, std::string>{{"index.html", crypto::file_hash("index.html")}}));

  // Adding the package directory enters four files: .gitignore, index.html, js/app.js and a/b.txt.
  // It skips metadata.json and the symlink, and a backslash in a name becomes a slash in its key.
  app::add_file(".", ".");
  auto files = manifest().all_files;
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(files.count("metadata.json"), 0u);
  EXPECT_EQ(files[".gitignore"], crypto::file_hash(".gitignore"));
  EXPECT_EQ(files["js/app.js"], crypto::file_hash("js/app.js"));
  EXPECT_EQ(files["a/b.txt"], crypto::file_hash("a\\b.txt"));
  EXPECT_EQ(files.count("link.html"), 0u);

  // Adding again replaces the stored hash with the file's current one.
  write_file("js/app.js", "changed");
  app::add_file("js", ".");
  EXPECT_EQ(manifest().all_files["js/app.js"], crypto::file_hash("js/app.js"));
}

TEST_F(AppTest, AddRefusesBeforeTouchingTheManifest) {
  write_file("outside/secret", "s");
  write_file("pkg/sub/f", "f");
  ::mkfifo("pkg/pipe", 0600);
  fs::create_symlink(dir / "outside/secret", "pkg/escape");
  // The path is resolved first, so a missing path fails before any manifest is read.
  EXPECT_EQ(testing::error_chain([] { app::add_file("missing", "pkg"); }),
            "无法解析路径: missing <- No such file or directory (os error 2)");
  // An existing path in a directory without metadata.json fails at reading the manifest.
  EXPECT_EQ(testing::error_chain([] { app::add_file("pkg/sub/f", "pkg"); }),
            "无法读取元数据文件: pkg/metadata.json <- No such file or directory (os error 2)");
  app::init("pkg");
  app::init("pkg-sibling");
  std::string before = read_file("pkg/metadata.json");
  std::string package = canonical("pkg");

  // Paths are compared after resolving ".." and symlinks, so both routes to outside/secret are
  // refused. A sibling whose name merely starts with the package's name is refused as well.
  EXPECT_EQ(testing::error_chain([] { app::add_file("pkg/../outside/secret", "pkg"); }),
            "文件路径 " + canonical("outside/secret") + " 不在包目录 " + package + " 内");
  EXPECT_EQ(testing::error_chain([] { app::add_file("pkg/escape", "pkg"); }),
            "文件路径 " + canonical("outside/secret") + " 不在包目录 " + package + " 内");
  EXPECT_EQ(
      testing::error_chain([] { app::add_file("pkg-sibling/metadata.json", "pkg"); }),
      "文件路径 " + canonical("pkg-sibling/metadata.json") + " 不在包目录 " + package + " 内");
  EXPECT_EQ(testing::error_chain([] { app::add_file("pkg/pipe", "pkg"); }),
            "路径既不是文件也不是目录: pkg/pipe");
  EXPECT_EQ(testing::error_chain([] { app::add_file("pkg", "pkg/none"); }),
            "无法读取元数据文件: pkg/none/metadata.json <- No such file or directory (os error 2)");

  // A file name that is not UTF-8 appears with the replacement character in the message, and the
  // failure comes from hashing that file.
  write_file("pkg/sub/\xff.txt", "bad name");
  std::string chain = testing::error_chain([] { app::add_file("pkg/sub", "pkg"); });
  EXPECT_TRUE(chain.starts_with("无法计算文件哈希: " + package + "/sub/\xef\xbf\xbd.txt <- "))
      << chain;
  // A manifest that lacks required fields fails at parsing, and the message names the first
  // missing field.
  write_file("pkg/metadata.json", "{}");
  EXPECT_EQ(testing::error_chain([] { app::add_file("pkg/sub/f", "pkg"); }),
            "无法解析元数据 JSON <- missing field `name` at line 1 column 2");
  write_file("pkg/metadata.json", before);
  fs::remove("pkg/sub/\xff.txt");
  EXPECT_EQ(read_file("pkg/metadata.json"), before);
}

// With an absolute directory the ".." stays in the key as sub/../sub/f, unlike the relative
// js/../index.html above.
TEST_F(AppTest, AbsoluteDirectoryWithDotsKeepsThemInTheKeys) {
  app::init("pkg");
  write_file("pkg/sub/f", "f");
  app::add_file(dir / "pkg/sub/../sub", dir / "pkg");
  EXPECT_EQ(manifest("pkg").all_files.count("sub/../sub/f"), 1u);
}

// Removal works from the files on disk now. A deleted path cannot be resolved, removing "a" drops
// only the keys of files still in it, so a/one stays, and removing an absent key twice is not an
// error.
TEST_F(AppTest, RemoveDropsOnlyWhatIsThereNow) {
  app::init(".");
  write_file("a/one", "1");
  write_file("a/two", "2");
  write_file("keep", "k");
  app::add_file(".", ".");
  fs::remove("a/one");
  EXPECT_EQ(testing::error_chain([] { app::remove_file("a/one", "."); }),
            "无法解析路径: a/one <- No such file or directory (os error 2)");
  app::remove_file("a", ".");
  auto files = manifest().all_files;
  EXPECT_EQ(files.count("a/one"), 1u);
  EXPECT_EQ(files.count("a/two"), 0u);
  EXPECT_EQ(files.count("keep"), 1u);
  app::remove_file("keep", ".");
  app::remove_file("keep", ".");
  EXPECT_EQ(manifest().all_files.count("keep"), 0u);
}

}  // namespace
}  // namespace lumora::pkgr
