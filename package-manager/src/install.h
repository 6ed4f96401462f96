#pragma once

#include "package_ref.h"
#include "repo.h"

namespace lumora::pkgr {

// Installs the package version that the index's source list names: its manifest into the
// cache, then every listed file into a staging directory, each checked against the manifest,
// and the manifest beside them; puts the version in place whole and only then records it
// and the index entry. A manifest that names another package than the entry, or another
// version than the one asked for, is refused before anything is stored. Progress goes to
// standard error and names where the files will lie.
void install_package(const RepoManager& repo, const InstallRef& spec);

}  // namespace lumora::pkgr
