#include "repo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/unique_fd.h"
#include "common/utf8.h"
#include "crypto.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "path.h"
#include "staged_file.h"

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

// Copies a file whole, with its permission bits, and puts it in place only when the bytes
// copied still have the digest that the manifest lists.
void copy_verified(const fs::path& from, const fs::path& to, const std::string& key,
                   const std::string& expected) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!source || ::fstat(source.get(), &status) != 0) throw os_error(errno);
  StagedFile staged(to, StagedFile::Naming::Fixed, 0600);
  if (::fchmod(staged.fd(), status.st_mode & 07777) != 0) throw os_error(errno);
  crypto::Sha256 hash;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw os_error(errno);
    if (got == 0) break;
    std::string_view bytes(buffer, static_cast<size_t>(got));
    hash.update(bytes);
    staged.write(bytes);
  }
  crypto::check_file_hash(key, expected, hash.hex_digest());
  staged.commit();
}

// The version directory to keep in a package folder: the history's current version, or
// nothing when the folder has no history.
std::optional<std::string> current_version(const fs::path& folder) {
  std::vector<std::string> history = read_version_history(folder / "versions.txt");
  if (history.empty()) return std::nullopt;
  return history.back();
}

}  // namespace

RepoManager RepoManager::init_at(fs::path repo_path) {
  with_context("无法创建 packages 目录: " + display(repo_path),
               [&] { fsxg::create_directory(repo_path / "packages"); });
  RepositoryLock lock(repo_path);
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
  RepositoryLock lock(repo_path);
  RepositoryConfig config = ConfigManager(config_path).load();
  return RepoManager(std::move(repo_path), std::move(lock), std::move(config));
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
    std::optional<std::string> current = current_version(folder);
    if (current) {
      // Versions are not ordered by their names: the history says which one is current.
      std::erase_if(names, [&](const std::string& name) {
        return name == *current || name == "versions.txt";
      });
    } else {
      std::sort(names.begin(), names.end());
      names.resize(names.size() > 2 ? names.size() - 2 : 0);
    }
    for (const std::string& name : names) {
      if (fsxg::is_dir(folder / name)) fsxg::remove_directory(folder / name);
    }
  }

  fs::path index_path = repo_path_ / "index.json";
  auto index = format_utils::load_json<RepositoryIndex>(index_path);
  index.packages.clear();
  format_utils::save_json(index, index_path);
}

void RepoManager::add_package(const fs::path& package_path) const {
  fs::path folder = expand_path(package_path);
  std::string manifest = format_utils::read_text(folder / kManifestFile);
  auto metadata = format_utils::parse_json<PackageMetadata>(manifest);
  check_path_component("软件包ID", metadata.id);
  check_path_component("版本", metadata.version);

  fs::path version_dir = repo_path_ / "packages" / metadata.id / metadata.version;
  fsxg::create_directory(version_dir);
  if (metadata.all_files.empty()) throw Error("metadata.all_files 必须至少包含一项");

  // The manifest never lists itself; it is stored whole below.
  metadata.all_files.erase(std::string(kManifestFile));
  for (const auto& [key, expected] : metadata.all_files) {
    check_file_key(key);
    fs::path source = folder / key;
    struct stat status {};
    if (::stat(source.c_str(), &status) != 0) throw Error("文件不存在: " + display(source));
    if (S_ISDIR(status.st_mode)) throw Error("路径是目录，不是文件: " + display(source));
    crypto::check_file_hash(key, expected, crypto::file_hash(source));
  }
  for (const auto& [key, expected] : metadata.all_files) {
    fs::path destination = version_dir / key;
    fsxg::create_directory(destination.parent_path());
    copy_verified(folder / key, destination, key, expected);
  }
  replace_file(version_dir / kManifestFile, manifest, StagedFile::Naming::Fixed);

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
      if (!fsxg::is_dir(version_dir) || !fsxg::path_exists(version_dir / kManifestFile)) continue;
      auto metadata = format_utils::load_json<PackageMetadata>(version_dir / kManifestFile);
      // The same address form as add and install write, whatever path opened the repository.
      index.packages.push_back({metadata.id, metadata.name, metadata.icon, metadata.author,
                                metadata.version, metadata.description,
                                "./packages/" + utf8_lossy(entry) + "/" + versions.back()});
    }
  }
  format_utils::save_json(index, index_path);
}

}  // namespace lumora::pkgr
