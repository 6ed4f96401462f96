#pragma once

#include <filesystem>

namespace lumora::pkgr {

// A file taken into a package lies inside the package directory, wherever the links on its
// way lead. Both paths are canonical; a file outside is refused with
// "文件路径 <file> 不在包目录 <package> 内".
void check_inside_package(const std::filesystem::path& canonical_file,
                          const std::filesystem::path& canonical_package);

}  // namespace lumora::pkgr
