#include "fsxg.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/debug_text.h"
#include "common/unique_dir.h"
#include "error.h"
#include "path.h"

namespace lumora::pkgr::fsxg {

namespace {

// mkdir -p; returns 0 or the errno of the step that failed.
int make_directories_or_errno(const fs::path& path) {
  if (path.empty() || ::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    fs::path parent = path.parent_path();
    if (parent != path) {
      if (int parent_error = make_directories_or_errno(parent)) return parent_error;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    error = errno;
  }
  return is_dir(path) ? 0 : error;
}

enum class Listing {
  AsGiven,      // the directory text as the caller gave it, then the names
  Canonical,    // the canonical directory, then the names
  ResolveEach,  // each file's canonical path asked of the system
};

// Adds the regular files below `directory`, listed as `listed_as` followed by their names.
void walk(const fs::path& directory, const fs::path& listed_as, Listing listing,
          std::vector<fs::path>& files) {
  UniqueDir dir(::opendir(directory.c_str()));
  if (!dir) return;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path entry_path = directory / entry->d_name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::lstat(entry_path.c_str(), &status) != 0) continue;
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      // A directory that cannot be searched still lists its names, but they cannot be resolved.
      Listing below = listing == Listing::Canonical && ::access(entry_path.c_str(), X_OK) != 0
                          ? Listing::ResolveEach
                          : listing;
      walk(entry_path, listed_as / entry->d_name, below, files);
    } else if (type == DT_REG && listing != Listing::ResolveEach) {
      files.push_back(listed_as / entry->d_name);
    } else if (type == DT_REG) {
      std::optional<fs::path> resolved = resolve(entry_path);
      if (!resolved) {
        throw os_error(errno).wrapped_in("无法解析路径: " + debug_quoted(entry_path.native()));
      }
      files.push_back(std::move(*resolved));
    }
  }
}

}  // namespace

std::optional<fs::path> resolve(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

fs::path canonical(const fs::path& path, const std::string& context) {
  std::optional<fs::path> resolved = resolve(path);
  if (!resolved) throw os_error(errno).wrapped_in(context + display(path));
  return *resolved;
}

bool path_exists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool is_dir(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void make_directories(const fs::path& path) {
  if (int error = make_directories_or_errno(path)) throw os_error(error);
}

void create_directory(const fs::path& path) {
  if (int error = make_directories_or_errno(path)) {
    throw os_error(error).wrapped_in("无法创建目录: " + display(path));
  }
}

std::vector<std::string> list_names(const fs::path& dir) {
  UniqueDir handle(::opendir(dir.c_str()));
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

void remove_directory(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) throw Error("路径不是目录: " + display(path));
  std::error_code error;
  fs::remove_all(path, error);
  if (error) throw os_error(error.value()).wrapped_in("无法移除目录: " + display(path));
}

std::vector<fs::path> get_directory_files(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw Error("目录不存在: " + display(path));
  if (!S_ISDIR(status.st_mode)) throw Error("路径不是目录: " + display(path));
  std::vector<fs::path> files;
  if (path.is_absolute()) {
    walk(path, path, Listing::AsGiven, files);
  } else if (std::optional<fs::path> canonical = resolve(path);
             canonical && ::access(path.c_str(), X_OK) == 0) {
    // Below a canonical directory, a regular file's canonical path is that directory and its
    // names, since nothing on the way down is a link.
    walk(path, *canonical, Listing::Canonical, files);
  } else {
    walk(path, path, Listing::ResolveEach, files);
  }
  return files;
}

}  // namespace lumora::pkgr::fsxg
