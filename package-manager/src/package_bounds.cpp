/*
 * Refuses a canonical file path that is neither the canonical package directory nor below it,
 * comparing the two strings by whole components.
 */
#include "package_bounds.h"

#include "error.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

// Both paths are canonical, so a whole-component prefix test is enough.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (d == "/") return true;
  // The '/' after the prefix keeps /repo/pkg2/a out of /repo/pkg. When p != d, starts_with makes p
  // longer than d, so p[d.size()] is in range.
  return p == d || (p.starts_with(d) && p[d.size()] == '/');
}

}  // namespace

void check_inside_package(const std::filesystem::path& canonical_file,
                          const std::filesystem::path& canonical_package) {
  if (!is_within(canonical_file, canonical_package)) {
    throw Error("文件路径 " + display(canonical_file) + " 不在包目录 " +
                display(canonical_package) + " 内");
  }
}

}  // namespace lumora::pkgr
