#include "package_bounds.h"

#include <cerrno>
#include <optional>

#include "error.h"
#include "fsxg.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

// Both paths are canonical, so a whole-component prefix test is enough.
bool is_within(const fs::path& path, const fs::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (d == "/") return true;
  return p == d || (p.starts_with(d) && p[d.size()] == '/');
}

}  // namespace

fs::path canonical(const fs::path& path, const std::string& context) {
  std::optional<fs::path> resolved = fsxg::resolve(path);
  if (!resolved) throw os_error(errno).wrapped_in(context + display(path));
  return *resolved;
}

void check_inside_package(const fs::path& canonical_file, const fs::path& canonical_package) {
  if (!is_within(canonical_file, canonical_package)) {
    throw Error("文件路径 " + display(canonical_file) + " 不在包目录 " +
                display(canonical_package) + " 内");
  }
}

}  // namespace lumora::pkgr
