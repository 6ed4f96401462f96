#include "clean.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "format_utils.h"
#include "fsxg.h"
#include "index.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

// The version directory to keep in a package folder: the history's current version, or
// nothing when the folder has no history.
std::optional<std::string> current_version(const fs::path& folder) {
  std::vector<std::string> history = read_version_history(folder / kVersionHistoryFile);
  if (history.empty()) return std::nullopt;
  return history.back();
}

}  // namespace

void clean(const RepoManager& repo) {
  fs::path cache_dir = get_cache_dir();
  if (fsxg::path_exists(cache_dir)) fsxg::remove_directory(cache_dir);

  fs::path packages = repo.repo_path() / "packages";
  for (const std::string& entry : fsxg::list_names(packages)) {
    fs::path folder = packages / entry;
    if (!fsxg::is_dir(folder)) continue;
    std::vector<std::string> names = fsxg::list_names(folder);
    std::erase_if(names, [](const std::string& name) { return !is_valid_utf8(name); });
    std::optional<std::string> current = current_version(folder);
    if (current) {
      // Versions are not ordered by their names: the history says which one is current.
      std::erase_if(names, [&](const std::string& name) {
        return name == *current || name == kVersionHistoryFile;
      });
    } else {
      std::sort(names.begin(), names.end());
      names.resize(names.size() > 2 ? names.size() - 2 : 0);
    }
    for (const std::string& name : names) {
      if (fsxg::is_dir(folder / name)) fsxg::remove_directory(folder / name);
    }
  }

  auto index = format_utils::load_json<RepositoryIndex>(repo.index_path());
  index.packages.clear();
  format_utils::save_json(index, repo.index_path());
}

}  // namespace lumora::pkgr
