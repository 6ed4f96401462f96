#include "repo.h"

#include "common/utf8.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "index.h"
#include "leftovers.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

// The lock, and with it what a killed command left: it is repaired or removed before this
// one starts.
RepositoryLock lock_repository(const fs::path& repo_path) {
  RepositoryLock lock(repo_path);
  clear_leftovers(repo_path);
  return lock;
}

std::string config_path_text(const fs::path& repo_path) {
  fs::path config_path = repo_path / "config.toml";
  if (!is_valid_utf8(config_path.native())) throw Error("配置路径包含无效的 UTF-8 字符");
  return config_path.native();
}

}  // namespace

RepoManager RepoManager::init_at(fs::path repo_path) {
  with_context("无法创建 packages 目录: " + display(repo_path),
               [&] { fsxg::create_directory(repo_path / "packages"); });
  RepositoryLock lock = lock_repository(repo_path);
  RepositoryConfig config{default_cache_dir(), {}};
  ConfigManager(config_path_text(repo_path)).save(config);
  format_utils::save_json(RepositoryIndex{}, repo_path / "index.json");
  return RepoManager(std::move(repo_path), std::move(lock), std::move(config));
}

RepoManager RepoManager::init(const fs::path& path) {
  return init_at(expand_path(path));
}

RepoManager RepoManager::create(const std::string& name, const fs::path& base_dir) {
  return init_at(expand_path(base_dir / name));
}

RepoManager RepoManager::open(const fs::path& path) {
  fs::path repo_path = expand_path(path);
  if (!fsxg::path_exists(repo_path)) throw Error("仓库目录不存在: " + display(repo_path));
  std::string config_path = config_path_text(repo_path);
  RepositoryLock lock = lock_repository(repo_path);
  RepositoryConfig config = ConfigManager(config_path).load();
  return RepoManager(std::move(repo_path), std::move(lock), std::move(config));
}

}  // namespace lumora::pkgr
