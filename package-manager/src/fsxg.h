#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora::pkgr::fsxg {

namespace fs = std::filesystem;

// The canonical path (absolute, links, "." and ".." resolved); nothing, with errno set, when
// the system cannot resolve it.
std::optional<fs::path> resolve(const fs::path& path);

// resolve, its failure wrapped in `context` followed by the path.
fs::path canonical(const fs::path& path, const std::string& context);

// Whether the path's status can be read, following links; any failure counts as absent.
bool path_exists(const fs::path& path);

// Whether the path is a directory, following links.
bool is_dir(const fs::path& path);

// Makes the directory and its missing parents (0777 less the umask); an existing one is fine.
// Throws the file system's error as it is.
void make_directories(const fs::path& path);

// make_directories, its failure wrapped in "无法创建目录: <path>".
void create_directory(const fs::path& path);

// Removes a directory tree without following links inside it; a missing path is fine.
void remove_directory(const fs::path& path);

// The names in a directory but "." and "..", in the order the file system gives them.
std::vector<std::string> list_names(const fs::path& dir);

// Every regular file at any depth below the directory, depth first, in the order the
// file system lists them; links are neither followed nor listed, unreadable entries skipped.
// An absolute directory gives its entries as that text plus their names; a relative one
// gives canonical paths.
std::vector<fs::path> get_directory_files(const fs::path& path);

}  // namespace lumora::pkgr::fsxg
