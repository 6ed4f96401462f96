#pragma once

#include <filesystem>

namespace lumora::pkgr {

// Repairs and removes what commands killed on this repository left behind: the staging
// directories in its package folders (a stored copy that one had set aside goes back first),
// the temporary files of index.json, config.toml and each versions.txt, and the staging
// directories that earlier builds made at the repository's root. Called with the
// repository's lock held, when no other command can be writing any of them.
void clear_leftovers(const std::filesystem::path& repo_path);

}  // namespace lumora::pkgr
