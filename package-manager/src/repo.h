#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config.h"
#include "index.h"
#include "repository_lock.h"

namespace lumora::pkgr {

namespace fs = std::filesystem;

// The handle through which every repo command works on a repository directory. It holds the
// repository's lock from the moment it is made until it is dropped.
class RepoManager {
 public:
  // Creates packages/, a default config.toml and an empty index.json (both replaced).
  static RepoManager init(const fs::path& path);
  // init on <base_dir>/<name>.
  static RepoManager create(const std::string& name, const fs::path& base_dir);
  // An existing path; loads config.toml, writing the default one when it is missing.
  static RepoManager open(const fs::path& path);

  // Removes the cache directory and, in each package folder, the version directories other
  // than the history's current one (without a history, all but the two greatest names); then
  // empties the index's packages.
  void clean() const;
  // Stores the package folder's listed files as packages/<id>/<version>.
  void add_package(const fs::path& package_path) const;
  // Removes one version, or the whole package when no version is given.
  void remove_package(const std::string& id, const std::optional<std::string>& version) const;
  // Rebuilds the index's packages from what lies below packages/.
  void update_local_index() const;

  // Operations on the upstream sources.
  void update_source_index() const;
  void install_package(const std::string& source_package_version) const;
  void upgrade_package(const std::string& package_id) const;
  void sync_repository(const std::string& source_id, bool mirror) const;

  const fs::path& repo_path() const { return repo_path_; }
  const RepositoryConfig& config() const { return config_; }

 private:
  static RepoManager init_at(fs::path repo_path);
  RepoManager(fs::path repo_path, RepositoryLock lock, RepositoryConfig config)
      : repo_path_(std::move(repo_path)), lock_(std::move(lock)), config_(std::move(config)) {}

  fs::path repo_path_;
  RepositoryLock lock_;
  RepositoryConfig config_;
};

}  // namespace lumora::pkgr
