/*
 * Rebuilds the repository index's package list from the directories below packages/ and saves it.
 * Each real directory there contributes its history's last version, described by that version's
 * manifest. A folder with an empty history, no such version directory or no manifest is left out.
 */
#include "local_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "index.h"
#include "metadata.h"

namespace lumora::pkgr {

void update_local_index(const RepoManager& repo) {
  RepositoryIndex index = load_index_or_empty(repo.index_path());
  // Cleared rather than merged, so packages gone from disk drop out of the index.
  index.packages.clear();

  fs::path packages = repo.repo_path() / "packages";
  if (fsxg::is_dir(packages)) {
    for (const std::string& entry : fsxg::list_names(packages)) {
      fs::path folder = packages / entry;
      struct stat status {};
      // lstat does not follow links, so a symbolic link in packages/ is not a directory and is
      // skipped. An entry that cannot be examined stops the rebuild.
      if (::lstat(folder.c_str(), &status) != 0) throw os_error(errno);
      if (!S_ISDIR(status.st_mode)) continue;
      std::vector<std::string> versions = read_version_history(folder / kVersionHistoryFile);
      if (versions.empty()) continue;
      fs::path version_dir = folder / versions.back();
      if (!fsxg::is_dir(version_dir) || !fsxg::path_exists(version_dir / kManifestFile)) continue;
      auto metadata = format_utils::load_json<PackageMetadata>(version_dir / kManifestFile);
      // The same address form as add and install write, whatever path opened the repository.
      index.packages.push_back({metadata.id, metadata.name, metadata.icon, metadata.author,
                                metadata.version, metadata.description,
                                own_location(utf8_lossy(entry), versions.back())});
    }
  }
  format_utils::save_json(index, repo.index_path());
}

}  // namespace lumora::pkgr
