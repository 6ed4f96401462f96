/*
 * Checks how parse_install_ref and parse_remove_ref split a colon-separated package reference.
 */
#include "package_ref.h"

#include "test_support.h"

namespace lumora::pkgr {
namespace {

using Part = std::optional<std::string>;

TEST(PackageRef, InstallTakesOneToThreeParts) {
  struct Case {
    const char* text;
    Part source;
    std::string package;
    Part version;
  };
  // One part is the package alone, two add a source and three add a version. A trailing colon
  // gives an empty version rather than none, and ":" gives an empty source and package with no
  // version; four parts are refused.
  const Case cases[] = {
      {"notes", std::nullopt, "notes", std::nullopt},
      {"main:notes", "main", "notes", std::nullopt},
      {"main:notes:1.0", "main", "notes", "1.0"},
      {"main:notes:", "main", "notes", ""},
      {":", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    InstallRef ref = parse_install_ref(c.text);
    EXPECT_EQ(ref.source, c.source) << c.text;
    EXPECT_EQ(ref.package, c.package) << c.text;
    EXPECT_EQ(ref.version, c.version) << c.text;
  }
  EXPECT_EQ(testing::error_chain([] { parse_install_ref("a:b:c:d"); }),
            "错误: 请使用 source:package:version 格式");
}

TEST(PackageRef, RemoveTakesAnIdAndPerhapsAVersion) {
  EXPECT_EQ(parse_remove_ref("notes").id, "notes");
  EXPECT_EQ(parse_remove_ref("notes").version, std::nullopt);
  // Parts past the second are ignored here, where install refuses them.
  RemoveRef ref = parse_remove_ref("notes:2.0:extra");
  EXPECT_EQ(ref.id, "notes");
  EXPECT_EQ(ref.version, "2.0");
  EXPECT_EQ(parse_remove_ref("notes:").version, "");
}

}  // namespace
}  // namespace lumora::pkgr
