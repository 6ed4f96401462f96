#pragma once

#include <toml++/toml.h>

#include <string>
#include <vector>

namespace lumora::pkgr {

// One upstream source of packages.
struct SourceConfig {
  std::string id;
  std::string name;
  std::string url;
  bool enabled = true;
  bool require_https = true;

  bool operator==(const SourceConfig&) const = default;
};

// The whole of config.toml.
struct RepositoryConfig {
  std::string cache_dir;
  std::vector<SourceConfig> source;

  bool operator==(const RepositoryConfig&) const = default;
};

// <user cache dir>/lumora-pkgr/cache, else <home>/.cache/lumora-pkgr/cache, else /tmp.
std::string default_cache_dir();

// Unique ids; every url http://, https:// or absolute; https where a source requires it.
void validate_config(const RepositoryConfig& config);

void from_toml(const toml::table& table, RepositoryConfig& config);
std::string to_toml(const RepositoryConfig& config);

class ConfigManager {
 public:
  explicit ConfigManager(std::string config_path) : config_path_(std::move(config_path)) {}

  // Reads the file, or writes and returns the default one when there is none.
  RepositoryConfig load() const;
  // Validates, writes the whole file and leaves it at mode 0600.
  void save(const RepositoryConfig& config) const;

 private:
  std::string config_path_;
};

}  // namespace lumora::pkgr
