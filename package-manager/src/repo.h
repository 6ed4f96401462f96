#pragma once

#include <filesystem>
#include <string>

#include "config.h"
#include "repository_lock.h"

namespace lumora::pkgr {

namespace fs = std::filesystem;

// The handle through which every repo command works on a repository directory: its path and
// its configuration. It holds the repository's lock from the moment it is made until it is
// dropped, and on taking it repairs and removes what a killed command left (leftovers.h).
// The operations on a repository take it:
//   package_store.h  add_package, remove_package
//   clean.h          clean
//   local_index.h    update_local_index
//   install.h        install_package
//   source_update.h  update_source_index, upgrade_package, sync_repository
class RepoManager {
 public:
  // Creates packages/, a default config.toml and an empty index.json (both replaced).
  static RepoManager init(const fs::path& path);
  // init on <base_dir>/<name>.
  static RepoManager create(const std::string& name, const fs::path& base_dir);
  // An existing path; loads config.toml, writing the default one when it is missing.
  static RepoManager open(const fs::path& path);

  const fs::path& repo_path() const { return repo_path_; }
  const RepositoryConfig& config() const { return config_; }
  fs::path index_path() const { return repo_path_ / "index.json"; }
  // packages/<id>, the folder of a package's versions and history.
  fs::path package_folder(const std::string& id) const { return repo_path_ / "packages" / id; }

 private:
  static RepoManager init_at(fs::path repo_path);
  RepoManager(fs::path repo_path, RepositoryLock lock, RepositoryConfig config)
      : repo_path_(std::move(repo_path)), lock_(std::move(lock)), config_(std::move(config)) {}

  fs::path repo_path_;
  RepositoryLock lock_;
  RepositoryConfig config_;
};

}  // namespace lumora::pkgr
