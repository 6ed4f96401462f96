#pragma once

#include <filesystem>
#include <string>

namespace lumora::pkgr {

// The canonical path of `path` (links, "." and ".." resolved); the system's error wrapped in
// `context` and the path when it cannot be resolved.
std::filesystem::path canonical(const std::filesystem::path& path, const std::string& context);

// A file taken into a package lies inside the package directory, wherever the links on its
// way lead. Both paths are canonical; a file outside is refused with
// "文件路径 <file> 不在包目录 <package> 内".
void check_inside_package(const std::filesystem::path& canonical_file,
                          const std::filesystem::path& canonical_package);

}  // namespace lumora::pkgr
