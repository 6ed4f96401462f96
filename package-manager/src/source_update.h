#pragma once

#include <string>

#include "repo.h"

namespace lumora::pkgr {

// Rebuilds the index's source list from the packages lists of every enabled source; a later
// source wins an id.
void update_source_index(const RepoManager& repo);

// Installs the package again from the first enabled source when the version the index's
// source list offers differs from the installed one.
void upgrade_package(const RepoManager& repo, const std::string& package_id);

// Copies one source's own source list into the index, or with `mirror` downloads every file
// of every package it lists below packages/.
void sync_repository(const RepoManager& repo, const std::string& source_id, bool mirror);

}  // namespace lumora::pkgr
