#pragma once

#include "package_ref.h"
#include "repo.h"

namespace lumora::pkgr {

// Installs the package version that the index's source list names: its manifest into the
// cache, then every listed file, each checked against the manifest and put in place only
// then, and the manifest beside them; records the version and the index entry. Progress goes
// to standard error.
void install_package(const RepoManager& repo, const InstallRef& spec);

}  // namespace lumora::pkgr
