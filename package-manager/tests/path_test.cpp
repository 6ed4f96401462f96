/*
 * Tests the path helpers: tilde expansion against HOME, choosing the cache directories from
 * XDG_CACHE_HOME, then HOME, then the password database, splitting paths into components, and the
 * checks on single path components and file keys. The table-driven tests build a ScopedEnv inside
 * each loop pass, so every case sees only its own HOME or XDG_CACHE_HOME. Refusals are compared
 * through the text that testing::error_chain returns for the thrown error. The text always begins
 * with the label passed to the check, followed by the quoted value.
 */
#include "path.h"

#include "test_support.h"

namespace lumora::pkgr {
namespace {

using testing::ScopedEnv;

// One expand_path case: the HOME to set, the path given, and the exact native string expected
// back.
struct ExpandCase {
  const char* home;  // nullptr: unset
  const char* input;
  const char* expected;
};

TEST(ExpandPath, ReplacesOnlyALeadingTildeComponent) {
  // A leading "~" alone or followed by '/' becomes HOME, and trailing slashes and a trailing "/."
  // are dropped, while an inner "./" stays ("~//a/./b/" gives "/home/u/a/./b"). "~user", a tilde
  // that is not the first component, and the empty input pass through unchanged. A relative HOME
  // such as "rel" is used as it stands.
  const ExpandCase cases[] = {
      {"/home/u", "~", "/home/u"},
      {"/home/u", "~/", "/home/u"},
      {"/home/u", "~//", "/home/u"},
      {"/home/u", "~/.", "/home/u"},
      {"/home/u", "~/.local/share/lumora/", "/home/u/.local/share/lumora"},
      {"/home/u", "~//a/./b/", "/home/u/a/./b"},
      {"/home/u/", "~/x", "/home/u/x"},
      {"/home/u", "~user/x", "~user/x"},
      {"/home/u", "/~/x", "/~/x"},
      {"/home/u", "a/~/b", "a/~/b"},
      {"/home/u", "./~", "./~"},
      {"/home/u", "", ""},
      {"rel", "~/x", "rel/x"},
  };
  for (const ExpandCase& c : cases) {
    // Built per case, so HOME is c.home for this pass only, or unset when c.home is nullptr.
    ScopedEnv home("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
    // Comparing native() checks the exact string, so a leftover trailing slash fails the case.
    EXPECT_EQ(expand_path(c.input).native(), c.expected) << "input " << c.input;
  }
}

// Both variables are optional, so a case can leave either unset rather than empty.
struct CacheCase {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  const char* cache_dir;
  const char* user_cache_dir;  // "" when none
};

TEST(CacheDirectories, FollowXdgThenHome) {
  // An absolute XDG_CACHE_HOME ("/c") is used directly by both functions. An empty value, or one
  // not beginning with '/', sends user_cache_dir to HOME/.cache. A trailing slash on HOME does not
  // double the separator. The last row is kept because it begins with '/'.
  const CacheCase cases[] = {
      {"/c", "/home/u", "/c/lumora-pkgr", "/c"},
      {"rel", "/home/u", "rel/lumora-pkgr", "/home/u/.cache"},
      {"", "/home/u", "/home/u/.cache/lumora-pkgr", "/home/u/.cache"},
      {std::nullopt, "/home/u/", "/home/u/.cache/lumora-pkgr", "/home/u/.cache"},
      {"\xff/abs", "/home/u", "/home/u/.cache/lumora-pkgr", "/home/u/.cache"},
      {"/\xff", "/home/u", "/\xff/lumora-pkgr", "/\xff"},
  };
  for (const CacheCase& c : cases) {
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(get_cache_dir().native(), c.cache_dir) << c.xdg.value_or("(unset)");
    EXPECT_EQ(user_cache_dir().value_or("").native(), c.user_cache_dir);
  }
}

// With HOME set but empty, home_dir must still find a non-empty directory in the password
// database, so the test needs the running user to have an entry there.
TEST(CacheDirectories, EmptyHomeFallsBackToThePasswordDatabase) {
  ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
  ScopedEnv home("HOME", "");
  std::optional<fs::path> found = home_dir();
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->empty());
  // The cache directory is derived from that directory, not from the empty HOME.
  EXPECT_EQ(get_cache_dir(), *found / ".cache" / "lumora-pkgr");
}

TEST(PathComponents, CollapseSeparatorsAndInnerDots) {
  using List = std::vector<std::string>;
  // Repeated separators and inner "." components are dropped, and a root becomes its own "/"
  // component.
  EXPECT_EQ(path_components("/a//b/./c/"), (List{"/", "a", "b", "c"}));
  // A leading "." and any ".." are kept, so the result is not a resolved path.
  EXPECT_EQ(path_components("./a/.."), (List{".", "a", ".."}));
  EXPECT_EQ(path_components(""), List{});
  // A backslash is no separator, so this stays one component.
  EXPECT_EQ(path_components("a\\b.txt"), List{"a\\b.txt"});
}

TEST(PathRule, RefusesAnythingButOneNormalComponent) {
  // The value must be exactly one normal component, so empty, ".", "..", any slash and even a
  // trailing slash are refused. The message quotes the label, then the value.
  for (const char* bad : {"", ".", "..", "a/b", "/a", "a/"}) {
    std::string chain = testing::error_chain([&] { check_path_component("版本", bad); });
    EXPECT_NE(chain.find("版本 \"" + std::string(bad) + "\""), std::string::npos) << chain;
  }
  // Only the exact names "." and ".." are special: "...", a leading dot, spaces and non-ASCII text
  // pass.
  for (const char* good : {"1.0", "...", "a b", "中文", ".hidden"}) {
    EXPECT_NO_THROW(check_path_component("软件包ID", good)) << good;
  }
}

TEST(PathRule, RefusesTheNamesOfLumoraPkgrsOwnFiles) {
  // The version history, staging directories and files being replaced, in any case, as a
  // file system that ignores case would take them.
  for (const char* reserved :
       {"versions.txt", "VERSIONS.TXT", "Versions.txt", ".lumora-pkgr-staging-12-0",
        ".lumora-pkgr-", ".LUMORA-PKGR-lock", ".versions.txt.123-4.tmp", ".index.json.1-0.tmp",
        ".tmp", ".x.TMP"}) {
    // Matching ignores case: versions.txt itself, any name starting with ".lumora-pkgr-", and any
    // name starting with a dot and ending in ".tmp". The accepted list marks the edges: "1.0.tmp"
    // has no leading dot, ".tmp.1" does not end in .tmp, and ".lumora-pkgr" lacks the trailing
    // dash.
    EXPECT_EQ(testing::error_chain([&] { check_path_component("版本", reserved); }),
              "版本 \"" + std::string(reserved) + "\" 无效: 不能是 lumora-pkgr 自用的名称");
  }
  for (const char* good : {"versions.txt.1", "versions", "lumora-pkgr-staging-1", ".lumora-pkgr",
                           "1.0.tmp", ".tmp.1", "version.txt"}) {
    EXPECT_NO_THROW(check_path_component("软件包ID", good)) << good;
  }
}

TEST(PathRule, RefusesControlCharactersAndShowsThemEscaped) {
  using namespace std::string_literals;
  const std::pair<std::string, const char*> cases[] = {
      {"index.html\0x"s, R"("index.html\0x")"},
      {"1.0\n9.9", R"("1.0\n9.9")"},
      {"a\tb", R"("a\tb")"},
      {"a\rb", R"("a\rb")"},
      {"\x01", R"("\u{1}")"},
      {"js/a\x1f", R"("js/a\u{1f}")"},
      {"del\x7f", R"("del\u{7f}")"},
  };
  for (const auto& [value, shown] : cases) {
    EXPECT_EQ(testing::error_chain([&] { check_path_component("版本", value); }),
              "版本 " + std::string(shown) + " 无效: 不能包含控制字符")
        << shown;
    // check_file_key applies the same control-character rule under its own label.
    EXPECT_EQ(testing::error_chain([&] { check_file_key(value); }),
              "文件路径 " + std::string(shown) + " 无效: 不能包含控制字符")
        << shown;
  }
  // Only C0 controls and DEL: a C1 control or a space is an ordinary character here.
  for (const char* good : {"a\u0085b", "a b", "~x"}) {
    EXPECT_NO_THROW(check_path_component("版本", good)) << good;
    EXPECT_NO_THROW(check_file_key(good)) << good;
  }
}

TEST(PathRule, FileKeysStayBelowThePackage) {
  // A file key may not be absolute (including "//x"), and ".." may not climb above its start, even
  // after a descent as in "a/../../x". "a/.." is refused too.
  for (const char* bad : {"/etc/passwd", "../x", "a/../../x", "a/..", "//x"}) {
    std::string chain = testing::error_chain([&] { check_file_key(bad); });
    EXPECT_NE(chain.find(std::string("\"") + bad + "\""), std::string::npos) << chain;
  }
  // Leading dots, "..." and a leading "./" are accepted, so only whole ".." components count.
  for (const char* good : {"index.html", "a/b/c.js", "..hidden", "a/...", "./a"}) {
    EXPECT_NO_THROW(check_file_key(good)) << good;
  }
}

}  // namespace
}  // namespace lumora::pkgr
