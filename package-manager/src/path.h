#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::pkgr {

namespace fs = std::filesystem;

// HOME when set and not empty, else the password database's entry for the real user.
std::optional<fs::path> home_dir();

// XDG_CACHE_HOME when it is absolute, else <home>/.cache.
std::optional<fs::path> user_cache_dir();

// A leading "~" component becomes the home directory; anything else is returned as is.
fs::path expand_path(const fs::path& path);

// Where downloads are cached: <XDG_CACHE_HOME or the user cache dir>/lumora-pkgr.
fs::path get_cache_dir();

// The path as people read it: bytes that are not UTF-8 become U+FFFD.
std::string display(const fs::path& path);

// The components of a path text: repeated separators and inner "." segments vanish,
// a leading "/" is kept as its own component, a leading "." likewise.
std::vector<std::string> path_components(std::string_view path);

// A package id and a version each name exactly one directory level, hold no ":" and no
// control character (U+0000 to U+001F, U+007F), and are none of the names lumora-pkgr keeps
// for its own files ("versions.txt", ".lumora-pkgr-…", ".….tmp", in any case); the error
// names the value, escaped.
void check_path_component(std::string_view what, std::string_view value);

// A file key of a manifest stays below the package: relative, without "..", and without a
// control character.
void check_file_key(std::string_view key);

}  // namespace lumora::pkgr
