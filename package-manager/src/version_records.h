#pragma once

#include "index.h"
#include "metadata.h"
#include "repo.h"
#include "staged_version.h"

namespace lumora::pkgr {

// Puts a staged version in place and records it: in the package's version history, and as
// the package's entry in `index` (the repository's index as this command read it), saved as
// index.json. Both records are read and written beside their files before the version
// moves, so that one that cannot be read or written stops the command with nothing changed;
// once the version is in place only renames are left, and should one fail, the version and
// the history go back as they were.
void put_in_place_recorded(StagedVersion& staged, const PackageMetadata& metadata,
                           RepositoryIndex index, const RepoManager& repo);

}  // namespace lumora::pkgr
