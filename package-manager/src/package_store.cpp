/*
 * Adds a package directory to the repository and removes packages or single versions from it.
 * add_package checks the manifest and loads the index, then copies each listed file, verified
 * against its digest, into a staged version. It writes the manifest as read and hands the staged
 * version and the index to put_in_place_recorded. remove_package deletes a version directory or
 * the whole folder, edits the history, then makes the index entry follow what remains.
 */
#include "package_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"
#include "crypto.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "index.h"
#include "metadata.h"
#include "package_bounds.h"
#include "path.h"
#include "staged_file.h"
#include "staged_version.h"
#include "version_records.h"

namespace lumora::pkgr {

namespace {

// Copies a file whole, with its permission bits, into a version being staged; fails unless
// the bytes copied have the digest that the manifest lists. `listed` is the file as the
// package lists it, for the messages.
void copy_verified(const fs::path& from, const fs::path& listed, const fs::path& to,
                   const std::string& key, const std::string& expected) {
  // Opening a FIFO for reading would wait for a writer.
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  // If open failed, fstat is never reached, so errno is still the one open set.
  if (!source || ::fstat(source.get(), &status) != 0) throw os_error(errno);
  // The type tested is that of the descriptor actually read, not of a path looked up again.
  if (!S_ISREG(status.st_mode)) throw Error("路径不是普通文件: " + display(listed));
  // Created 0600 and only then given the source's permission bits, including setuid, setgid and
  // sticky (07777).
  StagedFile staged(to, StagedFile::Naming::InPlace, 0600);
  if (::fchmod(staged.fd(), status.st_mode & 07777) != 0) throw os_error(errno);
  crypto::Sha256 hash;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    // An interrupted read is retried; any other error throws before the commit.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw os_error(errno);
    if (got == 0) break;
    std::string_view bytes(buffer, static_cast<size_t>(got));
    hash.update(bytes);
    staged.write(bytes);
  }
  // The digest of the bytes actually copied is what gets checked, and the copy is committed only
  // on a match.
  crypto::check_file_hash(key, expected, hash.hex_digest());
  staged.commit();
}

}  // namespace

void add_package(const RepoManager& repo, const fs::path& package_path) {
  fs::path folder = expand_path(package_path);
  std::string manifest = format_utils::read_text(folder / kManifestFile);
  auto metadata = format_utils::parse_json<PackageMetadata>(manifest);
  check_path_component("软件包ID", metadata.id);
  check_path_component("版本", metadata.version);
  if (metadata.all_files.empty()) throw Error("metadata.all_files 必须至少包含一项");
  // The manifest is stored whole below.
  metadata.drop_own_entry();
  // Every key is checked before the index is read or a directory made.
  for (const auto& [key, expected] : metadata.all_files) check_file_key(key);
  // Read before anything is built: an index that cannot be read stops the command here.
  RepositoryIndex index = load_index_or_empty(repo.index_path());

  fs::path package_dir = fsxg::canonical(folder, "无法解析路径: ");
  StagedVersion staged(repo.package_folder(metadata.id), metadata.version);
  for (const auto& [key, expected] : metadata.all_files) {
    fs::path source = folder / key;
    struct stat status {};
    // stat follows links: a link to a file is taken and its target checked below, while a link to
    // a directory is refused.
    if (::stat(source.c_str(), &status) != 0) throw Error("文件不存在: " + display(source));
    if (S_ISDIR(status.st_mode)) throw Error("路径是目录，不是文件: " + display(source));
    fs::path file = fsxg::canonical(source, "无法解析路径: ");
    check_inside_package(file, package_dir);
    fs::path destination = staged.path() / key;
    fsxg::create_directory(destination.parent_path());
    copy_verified(file, source, destination, key, expected);
  }
  // Stored as the text that was read, so it still holds any own entry dropped from the parsed
  // copy.
  replace_file(staged.path() / kManifestFile, manifest, StagedFile::Naming::InPlace);
  put_in_place_recorded(staged, metadata, std::move(index), repo);
}

void remove_package(const RepoManager& repo, const std::string& id,
                    const std::optional<std::string>& version) {
  check_path_component("软件包ID", id);
  if (version) check_path_component("版本", *version);

  fs::path folder = repo.package_folder(id);
  fs::path history = folder / kVersionHistoryFile;
  if (version) {
    // A missing version directory is no error; the history is still edited.
    if (fsxg::path_exists(folder / *version)) fsxg::remove_directory(folder / *version);
    if (fsxg::path_exists(history)) {
      std::vector<std::string> lines = split_version_history(format_utils::read_text(history));
      std::erase(lines, *version);
      // An emptied history is deleted, but the package folder itself stays.
      if (!lines.empty()) {
        format_utils::write_text(history, join_version_history(lines));
      } else if (::unlink(history.c_str()) != 0) {
        throw os_error(errno);
      }
    }
  } else if (fsxg::path_exists(folder)) {
    fsxg::remove_directory(folder);
  }

  auto index = format_utils::load_json<RepositoryIndex>(repo.index_path());
  auto has_id = [&](const PackageInfo& info) { return info.id == id; };
  if (!version) {
    std::erase_if(index.packages, has_id);
  } else if (PackageInfo* entry = find_package(index.packages, id)) {
    // The entry follows the newest version still stored, and goes with the last one.
    std::optional<std::vector<std::string>> remaining;
    // An Error from reading the history leaves the entry unchanged.
    try {
      remaining = read_version_history(history);
    } catch (const Error&) {
    }
    if (remaining && remaining->empty()) {
      std::erase_if(index.packages, has_id);
    } else if (remaining) {
      // For a history of 1.0, 1.2 and 2.0 with 2.0 removed, the entry now names 1.2 and points at
      // its directory.
      entry->latest_version = remaining->back();
      entry->location = own_location(id, remaining->back());
    }
  }
  format_utils::save_json(index, repo.index_path());
}

}  // namespace lumora::pkgr
