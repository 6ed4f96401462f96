#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "repo.h"

namespace lumora::pkgr {

// Stores the package folder's listed files, each checked against the manifest and refused
// when a link leads it out of the folder, and the manifest itself as packages/<id>/<version>,
// built apart and put in place whole; then records the version and the index entry.
void add_package(const RepoManager& repo, const std::filesystem::path& package_path);

// Removes one version, or the whole package when no version is given, from the folders, the
// history and the index.
void remove_package(const RepoManager& repo, const std::string& id,
                    const std::optional<std::string>& version);

}  // namespace lumora::pkgr
