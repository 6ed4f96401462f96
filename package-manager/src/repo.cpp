#include "repo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/utf8.h"
#include "crypto.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a directory, in the order the file system gives them.
std::vector<std::string> list_names(const fs::path& dir) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) throw os_error(errno);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(handle.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) throw os_error(errno);
  return names;
}

std::string config_path_text(const fs::path& repo_path) {
  fs::path config_path = repo_path / "config.toml";
  if (!is_valid_utf8(config_path.native())) throw Error("配置路径包含无效的 UTF-8 字符");
  return config_path.native();
}

void copy_replacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) throw os_error(error.value());
}

}  // namespace

RepoManager RepoManager::init_at(fs::path repo_path) {
  with_context("无法创建 packages 目录: " + display(repo_path),
               [&] { fsxg::create_directory(repo_path / "packages"); });
  RepositoryConfig config{default_cache_dir(), {}};
  ConfigManager(config_path_text(repo_path)).save(config);
  format_utils::save_json(RepositoryIndex{}, repo_path / "index.json");
  return RepoManager(std::move(repo_path), std::move(config));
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
  RepositoryConfig config = ConfigManager(config_path_text(repo_path)).load();
  return RepoManager(std::move(repo_path), std::move(config));
}

void RepoManager::clean() const {
  fs::path cache_dir = get_cache_dir();
  if (fsxg::path_exists(cache_dir)) fsxg::remove_directory(cache_dir);

  fs::path packages = repo_path_ / "packages";
  for (const std::string& entry : list_names(packages)) {
    fs::path folder = packages / entry;
    if (!fsxg::is_dir(folder)) continue;
    std::vector<std::string> names = list_names(folder);
    std::erase_if(names, [](const std::string& name) { return !is_valid_utf8(name); });
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + 2 < names.size(); ++i) {
      if (fsxg::is_dir(folder / names[i])) fsxg::remove_directory(folder / names[i]);
    }
  }

  fs::path index_path = repo_path_ / "index.json";
  auto index = format_utils::load_json<RepositoryIndex>(index_path);
  index.packages.clear();
  format_utils::save_json(index, index_path);
}

void RepoManager::add_package(const fs::path& package_path) const {
  fs::path folder = expand_path(package_path);
  auto metadata = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
  check_path_component("软件包ID", metadata.id);
  check_path_component("版本", metadata.version);

  fs::path version_dir = repo_path_ / "packages" / metadata.id / metadata.version;
  fsxg::create_directory(version_dir);
  if (metadata.all_files.empty()) throw Error("metadata.all_files 必须至少包含一项");

  for (const auto& [key, expected] : metadata.all_files) {
    check_file_key(key);
    fs::path source = folder / key;
    struct stat status {};
    if (::stat(source.c_str(), &status) != 0) throw Error("文件不存在: " + display(source));
    if (S_ISDIR(status.st_mode)) throw Error("路径是目录，不是文件: " + display(source));
    std::string actual = crypto::file_hash(source);
    if (actual != expected) {
      throw Error("文件哈希不匹配: " + key + " (预期: " + expected + ", 实际: " + actual + ")");
    }
  }
  for (const auto& [key, expected] : metadata.all_files) {
    fs::path destination = version_dir / key;
    fsxg::create_directory(destination.parent_path());
    copy_replacing(folder / key, destination);
  }
  copy_replacing(folder / "metadata.json", version_dir / "metadata.json");

  update_version_history(metadata.id, metadata.version, repo_path_);
  update_package_index(metadata, repo_path_ / "index.json");
}

void RepoManager::remove_package(const std::string& id,
                                 const std::optional<std::string>& version) const {
  check_path_component("软件包ID", id);
  if (version) check_path_component("版本", *version);

  fs::path folder = repo_path_ / "packages" / id;
  fs::path history = folder / "versions.txt";
  if (version) {
    if (fsxg::path_exists(folder / *version)) fsxg::remove_directory(folder / *version);
    if (fsxg::path_exists(history)) {
      std::vector<std::string> lines = split_version_history(format_utils::read_text(history));
      std::erase(lines, *version);
      if (!lines.empty()) {
        format_utils::write_text(history, join_version_history(lines));
      } else if (::unlink(history.c_str()) != 0) {
        throw os_error(errno);
      }
    }
  } else if (fsxg::path_exists(folder)) {
    fsxg::remove_directory(folder);
  }

  fs::path index_path = repo_path_ / "index.json";
  auto index = format_utils::load_json<RepositoryIndex>(index_path);
  auto has_id = [&](const PackageInfo& info) { return info.id == id; };
  if (!version) {
    std::erase_if(index.packages, has_id);
  } else if (auto entry = std::find_if(index.packages.begin(), index.packages.end(), has_id);
             entry != index.packages.end()) {
    // The entry follows the newest version still stored, and goes with the last one.
    std::optional<std::vector<std::string>> remaining;
    try {
      remaining = read_version_history(history);
    } catch (const Error&) {
    }
    if (remaining && remaining->empty()) {
      std::erase_if(index.packages, has_id);
    } else if (remaining) {
      entry->latest_version = remaining->back();
      entry->location = "./packages/" + id + "/" + remaining->back();
    }
  }
  format_utils::save_json(index, index_path);
}

void RepoManager::update_local_index() const {
  fs::path index_path = repo_path_ / "index.json";
  RepositoryIndex index;
  if (fsxg::path_exists(index_path)) index = format_utils::load_json<RepositoryIndex>(index_path);
  index.packages.clear();

  fs::path packages = repo_path_ / "packages";
  if (fsxg::is_dir(packages)) {
    for (const std::string& entry : list_names(packages)) {
      fs::path folder = packages / entry;
      struct stat status {};
      if (::lstat(folder.c_str(), &status) != 0) throw os_error(errno);
      if (!S_ISDIR(status.st_mode)) continue;
      std::vector<std::string> versions = read_version_history(folder / "versions.txt");
      if (versions.empty()) continue;
      fs::path version_dir = folder / versions.back();
      if (!fsxg::is_dir(version_dir) || !fsxg::path_exists(version_dir / "metadata.json")) continue;
      auto metadata = format_utils::load_json<PackageMetadata>(version_dir / "metadata.json");
      index.packages.push_back({metadata.id, metadata.name, metadata.icon, metadata.author,
                                metadata.version, metadata.description, display(version_dir)});
    }
  }
  format_utils::save_json(index, index_path);
}

}  // namespace lumora::pkgr
