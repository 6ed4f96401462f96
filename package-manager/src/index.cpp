#include "index.h"

#include <algorithm>

#include "format_utils.h"
#include "fsxg.h"

namespace lumora::pkgr {

namespace {}  // namespace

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
    if (end != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
  }
  return lines;
}

void update_version_history(const std::string& id, const std::string& version,
                            const fs::path& repo_path) {
  fs::path history = repo_path / "packages" / id / "versions.txt";
  std::vector<std::string> lines;
  if (fsxg::path_exists(history)) lines = split_version_history(format_utils::read_text(history));
  for (const std::string& line : lines) {
    if (line == version) return;
  }
  lines.push_back(version);
  format_utils::write_text(history, join_version_history(lines));
}

std::vector<std::string> read_version_history(const fs::path& path) {
  if (!fsxg::path_exists(path)) return {};
  return split_version_history(format_utils::read_text(path));
}

void update_package_index(const PackageMetadata& metadata, const fs::path& index_path) {
  RepositoryIndex index;
  if (fsxg::path_exists(index_path)) index = format_utils::load_json<RepositoryIndex>(index_path);
  PackageInfo entry{metadata.id,
                    metadata.name,
                    metadata.icon,
                    metadata.author,
                    metadata.version,
                    metadata.description,
                    "./packages/" + metadata.id + "/" + metadata.version};
  auto found = std::find_if(index.packages.begin(), index.packages.end(),
                            [&](const PackageInfo& info) { return info.id == metadata.id; });
  if (found != index.packages.end())
    *found = std::move(entry);
  else
    index.packages.push_back(std::move(entry));
  format_utils::save_json(index, index_path);
}

}  // namespace lumora::pkgr
