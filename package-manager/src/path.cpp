#include "path.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "ascii_text.h"
#include "common/debug_text.h"
#include "common/utf8.h"
#include "error.h"
#include "index.h"

namespace lumora::pkgr {

namespace {

std::optional<fs::path> password_database_home() {
  long recommended = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(recommended > 0 ? static_cast<size_t>(recommended) : 512);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  if (!found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
  return fs::path(found->pw_dir);
}

bool starts_with_tilde(const std::string& text) {
  return !text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/');
}

// Drops separators and "." segments from both ends of what follows the "~".
std::string trim_rest(std::string_view rest) {
  for (bool changed = true; changed;) {
    changed = false;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1), changed = true;
    if (rest == "." || rest.starts_with("./")) rest.remove_prefix(1), changed = true;
  }
  for (bool changed = true; changed;) {
    changed = false;
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1), changed = true;
    if (rest == "." || rest.ends_with("/.")) rest.remove_suffix(1), changed = true;
  }
  return std::string(rest);
}

// A NUL would cut the path short where the system reads it, and a line break would split a
// version history line; no name needs either.
bool has_control_character(std::string_view value) {
  return std::any_of(value.begin(), value.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

constexpr std::string_view kNoControlCharacters = "不能包含控制字符";

// The names lumora-pkgr gives its own files and directories among packages and versions: the
// version history, and the dot names it builds and stages under (".lumora-pkgr-…", and
// ".<name>.<pid>-<n>.tmp" for a file being replaced). An id or version spelled so would be
// taken for them. Case is ignored, as a file system that ignores it would.
bool is_reserved_name(std::string_view value) {
  std::string name = ascii_lower(value);
  return name == kVersionHistoryFile || name.starts_with(".lumora-pkgr-") ||
         (name.starts_with('.') && name.ends_with(".tmp"));
}

[[noreturn]] void refuse(std::string_view what, std::string_view value, std::string_view rule) {
  throw Error(std::string(what) + " " + debug_quoted(value) + " 无效: " + std::string(rule));
}

}  // namespace

std::optional<fs::path> home_dir() {
  // Not lumora-core's lookup: there an empty HOME still counts, here it falls back.
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return fs::path(home);
  return password_database_home();
}

std::optional<fs::path> user_cache_dir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return fs::path(cache);
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

fs::path expand_path(const fs::path& path) {
  const std::string& text = path.native();
  if (!starts_with_tilde(text)) return path;
  std::string rest = trim_rest(std::string_view(text).substr(1));
  std::optional<fs::path> home = home_dir();
  if (rest.empty()) return home ? *home : fs::path("~");
  return home ? *home / rest : fs::path(rest);
}

fs::path get_cache_dir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] != '\0' && is_valid_utf8(cache)) return fs::path(cache) / "lumora-pkgr";
  if (auto dir = user_cache_dir()) return *dir / "lumora-pkgr";
  return fs::path("~/.cache") / "lumora-pkgr";
}

std::string display(const fs::path& path) {
  return utf8_lossy(path.native());
}

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> components;
  if (path.starts_with('/')) components.emplace_back("/");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    bool leading_dot = part == "." && start == 0;
    if (!part.empty() && (part != "." || leading_dot)) components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

void check_path_component(std::string_view what, std::string_view value) {
  if (has_control_character(value)) refuse(what, value, kNoControlCharacters);
  // ":" separates the parts of SOURCE:PACKAGE:VERSION, so no command line could name it.
  if (value.empty() || value == "." || value == ".." || value.find_first_of("/:") != value.npos) {
    refuse(what, value, "必须是一个普通的路径组件");
  }
  if (is_reserved_name(value)) refuse(what, value, "不能是 lumora-pkgr 自用的名称");
}

void check_file_key(std::string_view key) {
  if (has_control_character(key)) refuse("文件路径", key, kNoControlCharacters);
  bool escapes = key.starts_with('/');
  for (const std::string& component : path_components(key)) escapes |= component == "..";
  if (escapes) refuse("文件路径", key, "必须是不含 \"..\" 的相对路径");
}

}  // namespace lumora::pkgr
