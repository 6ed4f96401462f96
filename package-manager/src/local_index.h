#pragma once

#include "repo.h"

namespace lumora::pkgr {

// Rebuilds the index's packages from what lies below packages/: for each package folder, the
// history's current version when its directory holds a manifest.
void update_local_index(const RepoManager& repo);

}  // namespace lumora::pkgr
