#pragma once

#include "repo.h"

namespace lumora::pkgr {

// Removes the cache directory and, in each package folder, the version directories other than
// the history's current one (without a history, all but the two greatest names); then empties
// the index's packages.
void clean(const RepoManager& repo);

}  // namespace lumora::pkgr
