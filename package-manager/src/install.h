#pragma once

#include "package_ref.h"
#include "repo.h"

namespace lumora::pkgr {

// Installs the package version that the index's source list names: its manifest, held in
// memory until it is checked and then written to the cache; every listed file into a staging
// directory, each checked against the manifest, and the manifest beside them; then puts the
// version in place whole with its history line and index entry (version_records.h). A
// manifest that names another package than the entry, or another version than the one asked
// for, is refused before anything is stored. Progress goes to standard error and names where
// the files will lie.
void install_package(const RepoManager& repo, const InstallRef& spec);

}  // namespace lumora::pkgr
