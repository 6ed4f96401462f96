/*
 * Checks how parse_install_spec and parse_remove_spec split a colon-separated package spec.
 */
#include "package_spec.h"

#include "test_support.h"

namespace lumora::pkgr {
namespace {

using Part = std::optional<std::string>;

TEST(PackageSpec, InstallTakesOneToThreeParts) {
  struct Case {
    const char* text;
    Part source;
    std::string package;
    Part version;
  };
  // The parts read as package, source:package, or source:package:version. An empty part after a
  // colon is kept as an empty string, so "main:notes:" has version "" and ":" has empty source and
  // package; a fourth part is refused.
  const Case cases[] = {
      {"notes", std::nullopt, "notes", std::nullopt},
      {"main:notes", "main", "notes", std::nullopt},
      {"main:notes:1.0", "main", "notes", "1.0"},
      {"main:notes:", "main", "notes", ""},
      {":", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    InstallSpec spec = parse_install_spec(c.text);
    EXPECT_EQ(spec.source, c.source) << c.text;
    EXPECT_EQ(spec.package, c.package) << c.text;
    EXPECT_EQ(spec.version, c.version) << c.text;
  }
  EXPECT_EQ(testing::error_chain([] { parse_install_spec("a:b:c:d"); }),
            "错误: 请使用 source:package:version 格式");
}

TEST(PackageSpec, RemoveTakesAnIdAndPerhapsAVersion) {
  EXPECT_EQ(parse_remove_spec("notes").id, "notes");
  EXPECT_EQ(parse_remove_spec("notes").version, std::nullopt);
  // Removal reads only the id and version and drops anything after them instead of refusing.
  RemoveSpec spec = parse_remove_spec("notes:2.0:extra");
  EXPECT_EQ(spec.id, "notes");
  EXPECT_EQ(spec.version, "2.0");
  EXPECT_EQ(parse_remove_spec("notes:").version, "");
}

}  // namespace
}  // namespace lumora::pkgr
