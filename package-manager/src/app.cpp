/*
 * Implements creating a package, and adding files to or removing them from its manifest. init
 * makes the directory, then writes a default manifest and a .gitignore only when each is missing.
 * add and remove share edit_manifest, which reads and parses the manifest, checks that the path
 * lies inside the package, applies a per-file change to one file or to each listed file of a
 * directory, and then writes the manifest back. Each failing step is rethrown wrapped in a context
 * message.
 */
#include "app.h"

#include <sys/stat.h>

#include <functional>

#include "common/utf8.h"
#include "crypto.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "metadata.h"
#include "package_bounds.h"
#include "path.h"

namespace lumora::pkgr::app {

namespace {

// The last name of the path as typed, ignoring trailing "/" and "." parts.
std::string final_name(const fs::path& path) {
  std::vector<std::string> components = path_components(path.native());
  if (components.empty()) return "";
  const std::string& last = components.back();
  // A last part that can't serve as an id, such as the root, "..", or bytes that aren't valid
  // UTF-8, gives an empty string rather than an error.
  if (last == "/" || last == "." || last == ".." || !is_valid_utf8(last)) return "";
  return last;
}

PackageMetadata default_metadata(const fs::path& package_dir) {
  PackageMetadata metadata = PackageMetadata::new_metadata();
  metadata.id = final_name(package_dir);
  metadata.name = metadata.id;
  metadata.version = "0.0.0";
  metadata.description = "A Lumora web application";
  metadata.author = "Unknown";
  metadata.type = "webapp";
  metadata.category = "utility";
  metadata.entry = "index.html";
  return metadata;
}

// The key of a file: its components below the package directory, joined by "/".
std::string file_key(const fs::path& file, const fs::path& package_dir) {
  std::vector<std::string> file_parts = path_components(file.native());
  std::vector<std::string> dir_parts = path_components(package_dir.native());
  // Whole components are compared, so a package at /a/b is not taken as a prefix of /a/bc/x, as a
  // plain string test would take it.
  bool prefixed = dir_parts.size() <= file_parts.size() &&
                  std::equal(dir_parts.begin(), dir_parts.end(), file_parts.begin());
  if (!prefixed) throw Error("prefix not found").wrapped_in("无法计算相对于包目录的路径");
  std::string key;
  // For example, /pkg and /pkg/css/site.css give the key css/site.css.
  for (size_t i = dir_parts.size(); i < file_parts.size(); ++i) {
    if (!key.empty()) key += '/';
    key += file_parts[i];
  }
  // The key is made valid UTF-8 first, and then backslashes inside names are turned into "/".
  key = utf8_lossy(key);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return key;
}

std::string hash_of(const fs::path& file) {
  return with_context("无法计算文件哈希: " + display(file),
                      [&] { return crypto::file_hash(file); });
}

void write_metadata(const PackageMetadata& metadata, const fs::path& manifest) {
  std::string text = json::write_pretty(metadata);
  format_utils::write_text(manifest, text, "无法写入元数据文件: " + display(manifest));
}

// Edits all_files for one file: `file` is the path to read, `located` the path its key comes from.
using FileChange = std::function<void(PackageMetadata& metadata, const fs::path& file,
                                      const fs::path& located, const fs::path& package_dir)>;

// Steps shared by add and remove: resolve both paths, read the manifest, check that the path
// lies in the package, apply `change` to the file or to every file below the directory, and
// write the manifest last.
void edit_manifest(const fs::path& path, const fs::path& package, const FileChange& change) {
  // The containment check below compares these resolved forms of the path and the package.
  fs::path canonical_path = fsxg::canonical(path, "无法解析路径: ");
  fs::path manifest = package / kManifestFile;
  std::string text = with_context("无法读取元数据文件: " + display(manifest),
                                  [&] { return format_utils::read_text(manifest); });
  auto metadata = with_context("无法解析元数据 JSON",
                               [&] { return format_utils::parse_json<PackageMetadata>(text); });
  fs::path canonical_package = fsxg::canonical(package, "无法解析包路径: ");
  check_inside_package(canonical_path, canonical_package);

  struct stat status {};
  // stat follows symlinks, so a link to a regular file or a directory is treated as its target.
  bool found = ::stat(path.c_str(), &status) == 0;
  if (found && S_ISREG(status.st_mode)) {
    // For a single file, the key comes from the resolved path and the hash from the path as given.
    change(metadata, path, canonical_path, canonical_package);
  } else if (found && S_ISDIR(status.st_mode)) {
    std::vector<fs::path> files = with_context("无法获取目录文件: " + display(path),
                                               [&] { return fsxg::get_directory_files(path); });
    // Each listed path is used both for hashing and as the key source. file_key throws unless the
    // listed path begins with the canonical package's components.
    for (const fs::path& listed : files) change(metadata, listed, listed, canonical_package);
  } else {
    throw Error("路径既不是文件也不是目录: " + display(path));
  }
  metadata.drop_own_entry();
  // Nothing is written until every file has been applied, so a failure partway through leaves the
  // manifest file as it was.
  write_metadata(metadata, manifest);
}

}  // namespace

void init(const fs::path& package_dir) {
  with_context("无法创建包目录: " + display(package_dir),
               [&] { fsxg::create_directory(package_dir); });
  fs::path manifest = package_dir / kManifestFile;
  // An existing manifest is never overwritten, so running init on a package keeps its metadata.
  if (!fsxg::path_exists(manifest)) write_metadata(default_metadata(package_dir), manifest);
  fs::path gitignore = package_dir / ".gitignore";
  if (!fsxg::path_exists(gitignore)) {
    format_utils::write_text(gitignore, "/target/",
                             "无法创建 .gitignore 文件: " + display(gitignore));
  }
}

fs::path new_package(const std::string& package_id, const fs::path& base_dir) {
  fs::path package_dir = base_dir / package_id;
  // Any failure inside init is wrapped once more with the package id.
  with_context("无法初始化新应用包: " + package_id, [&] { init(package_dir); });
  return package_dir;
}

void add_file(const fs::path& path, const fs::path& package) {
  edit_manifest(path, package,
                [](PackageMetadata& metadata, const fs::path& file, const fs::path& located,
                   const fs::path& package_dir) {
                  std::string key = file_key(located, package_dir);
                  // The manifest's own key is skipped, so adding the whole package directory does
                  // not list the manifest.
                  if (key == kManifestFile) return;
                  metadata.add_file(key, hash_of(file));
                });
}

void remove_file(const fs::path& path, const fs::path& package) {
  edit_manifest(path, package,
                [](PackageMetadata& metadata, const fs::path&, const fs::path& located,
                   const fs::path& package_dir) {
                  // Removal needs no hash, only the key. The path must still exist on disk,
                  // because edit_manifest stats it first.
                  metadata.all_files.erase(file_key(located, package_dir));
                });
}

}  // namespace lumora::pkgr::app
