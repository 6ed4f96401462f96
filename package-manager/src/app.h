#pragma once

#include <filesystem>
#include <string>

namespace lumora::pkgr::app {

namespace fs = std::filesystem;

// Makes the package directory with a default metadata.json and .gitignore where missing.
void init(const fs::path& package_dir);

// init on <base_dir>/<package_id>; returns that directory.
fs::path new_package(const std::string& package_id, const fs::path& base_dir);

// Enters a file, or every file below a directory, with its digest in all_files.
void add_file(const fs::path& path, const fs::path& package);

// Drops the all_files entries of a file, or of every file below a directory.
void remove_file(const fs::path& path, const fs::path& package);

}  // namespace lumora::pkgr::app
