/*
 * Looks up and updates index.json entries and the versions.txt history of each package.
 * record_package builds an entry from a manifest's metadata, takes its location from own_location,
 * and overwrites the first entry in packages with the same id. history_adding reads the history,
 * declines a version already listed, and returns the joined text for the caller to write.
 */
#include "index.h"

#include "format_utils.h"
#include "fsxg.h"

namespace lumora::pkgr {

namespace {

// One template serves both the const and non-const find_package overloads, because the return type
// follows the constness of entries.
template <typename Entries>
auto find_first(Entries& entries, std::string_view id) -> decltype(&entries.front()) {
  for (auto& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

PackageInfo* find_package(std::vector<PackageInfo>& entries, std::string_view id) {
  return find_first(entries, id);
}

const PackageInfo* find_package(const std::vector<PackageInfo>& entries, std::string_view id) {
  return find_first(entries, id);
}

std::string own_location(std::string_view id, std::string_view version) {
  return "./packages/" + std::string(id) + "/" + std::string(version);
}

RepositoryIndex load_index_or_empty(const fs::path& path) {
  if (!fsxg::path_exists(path)) return {};
  return format_utils::load_json<RepositoryIndex>(path);
}

std::string join_version_history(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

std::vector<std::string> split_version_history(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A '\r' is stripped only before a '\n', so a final "1.0\r" with no line break keeps its '\r'.
    if (end != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // A trailing '\n' leaves text empty and ends the loop, so "a\nb\n" gives two lines, not three.
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
  }
  return lines;
}

std::optional<std::string> history_adding(const fs::path& path, const std::string& version) {
  std::vector<std::string> lines = read_version_history(path);
  for (const std::string& line : lines) {
    // Versions are compared as exact strings, so "1.0" and "1.0.0" count as different.
    if (line == version) return std::nullopt;
  }
  lines.push_back(version);
  return join_version_history(lines);
}

std::vector<std::string> read_version_history(const fs::path& path) {
  if (!fsxg::path_exists(path)) return {};
  return split_version_history(format_utils::read_text(path));
}

void record_package(RepositoryIndex& index, const PackageMetadata& metadata) {
  PackageInfo entry{metadata.id,
                    metadata.name,
                    metadata.icon,
                    metadata.author,
                    metadata.version,
                    metadata.description,
                    own_location(metadata.id, metadata.version)};
  if (PackageInfo* found = find_package(index.packages, metadata.id))
    *found = std::move(entry);
  else
    index.packages.push_back(std::move(entry));
}

}  // namespace lumora::pkgr
