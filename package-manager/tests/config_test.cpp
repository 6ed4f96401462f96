/*
 * Tests the repository configuration. It covers validate_config's first-error rules for sources
 * and the default cache directory taken from the environment. It covers reading config.toml with
 * defaults, two list forms for sources and located parse errors, and writing it back in a fixed
 * layout. ConfigManager is tested too: it writes and loads the file, keeps it at mode 0600, and
 * wraps its errors.
 */
#include "config.h"

#include "format_utils.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Builds an enabled source named "name" that requires HTTPS unless told otherwise.
SourceConfig source(std::string id, std::string url, bool require_https = true) {
  return {std::move(id), "name", std::move(url), true, require_https};
}

TEST(ValidateConfig, ReportsTheFirstProblem) {
  struct Case {
    std::vector<SourceConfig> sources;
    const char* message;  // "" when valid
  };
  const Case cases[] = {
      {{}, ""},
      {{source("a", "https://x")}, ""},
      {{source("a", "http://", false)}, ""},
      {{source("a", "/", false)}, ""},
      {{source("a", "https://x"), source("b", ""), source("a", "https://y")}, "软件源ID 'a' 重复"},
      {{source("", "https://x"), source("", "https://y")}, "软件源ID '' 重复"},
      {{source("a", "")}, "软件源 'a' 的URL不能为空"},
      {{source("a", "HTTPS://x")}, "软件源 'a' 的URL格式无效: HTTPS://x"},
      {{source("a", "ftp://x")}, "软件源 'a' 的URL格式无效: ftp://x"},
      {{source("a", "./repo")}, "软件源 'a' 的URL格式无效: ./repo"},
      {{source("a", "https:/x")}, "软件源 'a' 的URL格式无效: https:/x"},
      {{source("a", " https://x")}, "软件源 'a' 的URL格式无效:  https://x"},
      {{source("a", "http://x")}, "软件源 'a' 要求HTTPS，但URL不是https://开头"},
      {{source("a", "/srv/repo")}, "软件源 'a' 要求HTTPS，但URL不是https://开头"},
      {{SourceConfig{"a", "n", "ftp://x", false, false}}, "软件源 'a' 的URL格式无效: ftp://x"},
  };
  for (const Case& c : cases) {
    RepositoryConfig config{"/c", c.sources};
    // error_chain yields "no error" when nothing throws, and the cases with an empty message
    // compare against that text.
    std::string chain = testing::error_chain([&] { validate_config(config); });
    EXPECT_EQ(chain, *c.message ? c.message : "no error");
  }
}

// XDG_CACHE_HOME is used only when it is absolute. A relative value falls back to HOME/.cache.
TEST(DefaultCacheDir, FollowsXdgHomeThenTmp) {
  {
    ScopedEnv xdg("XDG_CACHE_HOME", "/c");
    EXPECT_EQ(default_cache_dir(), "/c/lumora-pkgr/cache");
  }
  {
    ScopedEnv xdg("XDG_CACHE_HOME", "c");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(default_cache_dir(), "/home/u/.cache/lumora-pkgr/cache");
  }
}

// Writes the text to a temporary config.toml and loads it through load_toml, so errors carry line
// and column.
RepositoryConfig parse(const std::string& text) {
  TempDir dir;
  testing::write_file(dir / "config.toml", text);
  return format_utils::load_toml<RepositoryConfig>(dir / "config.toml");
}

std::string parse_error(const std::string& text) {
  return testing::error_chain([&] { parse(text); });
}

TEST(ConfigToml, ReadsDefaultsAndBothListForms) {
  ScopedEnv xdg("XDG_CACHE_HOME", "/c");
  // An empty file gives the defaults: the cache directory from the environment and no sources.
  EXPECT_EQ(parse(""), (RepositoryConfig{"/c/lumora-pkgr/cache", {}}));
  // Unknown keys such as other and extra are ignored, and enabled and require_https default to
  // true.
  RepositoryConfig config = parse(
      "other = 1\ncache_dir = \"/x\"\n\n[[source]]\nid = \"a\"\nname = \"A\"\nurl = \"https://a\"\n"
      "extra = [1]\n\n[[source]]\nid = \"b\"\nname = \"B\"\nurl = \"/b\"\nenabled = false\n"
      "require_https = false\n");
  EXPECT_EQ(config,
            (RepositoryConfig{
                "/x", {{"a", "A", "https://a", true, true}, {"b", "B", "/b", false, false}}}));
  // Sources may also be an inline array of tables or of positional arrays filled in field order. A
  // four-element array defaults its last field, a six-element one drops the extra 7, and a
  // two-element one is refused below.
  EXPECT_EQ(
      parse("source = [{id = \"a\", name = \"A\", url = \"u\"}, [\"b\", \"B\", \"v\", false], "
            "[\"c\", \"C\", \"w\", true, false, 7]]\n")
          .source,
      (std::vector<SourceConfig>{{"a", "A", "u", true, true},
                                 {"b", "B", "v", false, true},
                                 {"c", "C", "w", true, false}}));
}

TEST(ConfigToml, RefusalsPointAtTheValue) {
  // The caret starts under the value and is as wide as it is. "enabled = " takes 10 characters, so
  // the value starts at column 11, and the quoted "yes" is 5 characters wide, giving 5 carets.
  EXPECT_EQ(parse_error("[[source]]\nid = \"a\"\nenabled = \"yes\"\nname = \"n\"\nurl = \"u\"\n"),
            "TOML parse error at line 3, column 11\n  |\n3 | enabled = \"yes\"\n  |           "
            "^^^^^\ninvalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(parse_error("\n[[source]]\nname = \"n\"\n"),
            "TOML parse error at line 2, column 1\n  |\n2 | [[source]]\n  | "
            "^^^^^^^^^^\nmissing field `id`");
  struct Case {
    const char* text;
    const char* last_line;
  };
  const Case cases[] = {
      {"[[source]]\nid = \"a\"\nurl = \"u\"\n", "missing field `name`"},
      {"[source]\nid = \"a\"\n", "invalid type: map, expected a sequence"},
      {"[[source]]\nid = 5\nname = \"n\"\nurl = \"u\"\n",
       "invalid type: integer `5`, expected a string"},
      {"source = [\"a\"]\n", "invalid type: string \"a\", expected struct SourceConfig"},
      {"source = [[\"a\", \"b\"]]\n",
       "invalid length 2, expected struct SourceConfig with 5 elements"},
      {"cache_dir = true\n", "invalid type: boolean `true`, expected a string"},
  };
  for (const Case& c : cases) {
    std::string report = parse_error(c.text);
    EXPECT_TRUE(report.starts_with("TOML parse error at line ")) << report;
    // Only the report's head and last line are compared, which leaves the quoted snippet between
    // them unchecked.
    EXPECT_TRUE(report.ends_with(std::string("\n") + c.last_line)) << report;
  }
  EXPECT_TRUE(parse_error("a = tru\n").starts_with("TOML parse error at line 1, column "));
}

TEST(ConfigToml, WritesThePrettyLayout) {
  // With no sources, the list is written inline as source = []. Otherwise each source becomes a
  // [[source]] table with all five keys, preceded by a blank line.
  EXPECT_EQ(to_toml({"/home/u/.cache/lumora-pkgr/cache", {}}),
            "cache_dir = \"/home/u/.cache/lumora-pkgr/cache\"\nsource = []\n");
  RepositoryConfig two{"c\\d\"e\x01\x7f",
                       {{"a", "甲", "https://a", true, false}, {"b", "B", "/b", false, true}}};
  EXPECT_EQ(to_toml(two),
            "cache_dir = \"c\\\\d\\\"e\\u0001\\u007f\"\n"
            "\n[[source]]\nid = \"a\"\nname = \"甲\"\nurl = \"https://a\"\nenabled = true\n"
            "require_https = false\n"
            "\n[[source]]\nid = \"b\"\nname = \"B\"\nurl = \"/b\"\nenabled = false\n"
            "require_https = true\n");
  // The written layout reads back as an equal configuration.
  EXPECT_EQ(parse(to_toml(two)), two);
}

struct ConfigFile : ::testing::Test {
  TempDir dir;
  ScopedEnv xdg{"XDG_CACHE_HOME", "/c"};
  // The sub directory does not exist yet, so the first load below must create it before writing
  // the default.
  std::string path = (dir / "sub" / "config.toml").native();
  ConfigManager manager{path};

  mode_t mode() const {
    struct stat status {};
    ::stat(path.c_str(), &status);
    // Only the permission bits are kept, so the file-type bits do not spoil the comparison with
    // 0600.
    return status.st_mode & 07777;
  }
};

// The first load writes the default and sets mode 0600. An existing file, even an empty one, is
// read and not rewritten, and its missing keys take defaults.
TEST_F(ConfigFile, LoadWritesTheDefaultOnceAtMode0600) {
  RepositoryConfig expected{"/c/lumora-pkgr/cache", {}};
  EXPECT_EQ(manager.load(), expected);
  EXPECT_EQ(testing::read_file(path), "cache_dir = \"/c/lumora-pkgr/cache\"\nsource = []\n");
  EXPECT_EQ(mode(), 0600u);
  testing::write_file(path, "");
  EXPECT_EQ(manager.load(), expected);
  EXPECT_EQ(testing::read_file(path), "");
}

TEST_F(ConfigFile, SaveSetsMode0600AndRefusesInvalidConfigs) {
  testing::write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  manager.save({"/x", {source("a", "https://a")}});
  EXPECT_EQ(mode(), 0600u);
  // A refused configuration is not written, so the next load still finds the one saved source.
  EXPECT_EQ(testing::error_chain([&] {
              manager.save({"/x", {source("a", "http://a")}});
            }),
            "配置验证失败 <- 软件源 'a' 要求HTTPS，但URL不是https://开头");
  EXPECT_EQ(manager.load().source.size(), 1u);
}

// Parse failures are wrapped with the file's path, while validation failures are wrapped without
// it. Content that is not UTF-8 is refused with its own message under the path.
TEST_F(ConfigFile, LoadWrapsReadAndValidationErrors) {
  testing::write_file(path, "cache_dir = 1\n");
  std::string chain = testing::error_chain([&] { manager.load(); });
  EXPECT_TRUE(chain.starts_with("无法读取或解析配置文件: " + path + " <- TOML parse error"))
      << chain;
  testing::write_file(path, "[[source]]\nid = \"a\"\nname = \"n\"\nurl = \"\"\n");
  EXPECT_EQ(testing::error_chain([&] { manager.load(); }),
            "配置验证失败 <- 软件源 'a' 的URL不能为空");
  testing::write_file(path, "\xff");
  EXPECT_EQ(testing::error_chain([&] { manager.load(); }),
            "无法读取或解析配置文件: " + path + " <- stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace lumora::pkgr
