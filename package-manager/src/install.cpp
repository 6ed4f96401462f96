#include "install.h"

#include <cstdio>
#include <optional>

#include "common/debug_text.h"
#include "common/utf8.h"
#include "crypto.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "index.h"
#include "net.h"
#include "path.h"
#include "source_address.h"
#include "source_transport.h"
#include "staged_version.h"
#include "version_records.h"

namespace lumora::pkgr {

namespace {

// A downloaded file of the manifest, not yet checked.
struct PendingFile {
  std::string key;
  std::string expected;
  Download download;

  void check() {
    crypto::check_file_hash(key, expected, download.sha256());
    download.commit();
  }
};

void show(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
}

// The cache is shared with commands on other repositories, whose clean removes its directory
// whenever it runs: a write that finds the directory gone makes it again.
void cache_manifest(const fs::path& cache_file, const std::string& manifest) {
  for (int attempt = 1;; ++attempt) {
    try {
      fsxg::create_directory(cache_file.parent_path());
      replace_file(cache_file, manifest, StagedFile::Naming::Unique);
      return;
    } catch (const Error&) {
      if (attempt == 3 || fsxg::is_dir(cache_file.parent_path())) throw;
    }
  }
}

}  // namespace

void install_package(const RepoManager& repo, const InstallRef& spec) {
  const RepositoryConfig& config = repo.config();
  std::string source_id = spec.source.value_or(config.source.empty() ? std::string("default")
                                                                     : config.source.front().id);
  // The source must be configured, but the entry, not the source, says where the files lie and
  // how they may be reached.
  if (find_source(config, source_id) == nullptr) throw Error("未找到软件源: " + source_id);

  auto index = format_utils::load_json<RepositoryIndex>(repo.index_path());
  const PackageInfo* entry = find_package(index.source, spec.package);
  if (entry == nullptr) throw Error("未在索引中找到包: " + spec.package);
  Transport transport = location_transport(config, entry->location);

  fs::path cache_file = get_cache_dir() / kManifestFile;
  if (!is_valid_utf8(cache_file.native())) throw Error("无效的缓存路径");
  // Held by this command alone until it is checked: the cache is everyone's.
  std::string manifest = with_prefix("下载失败: ", [&] {
    return download_document(join_address(entry->location, kManifestFile), transport);
  });
  auto metadata = format_utils::parse_json<PackageMetadata>(manifest);
  check_path_component("软件包ID", metadata.id);
  check_path_component("版本", metadata.version);
  // An honest index writes each entry from the manifest it points at: one naming another
  // package would install that one in the entry's stead.
  if (metadata.id != entry->id) {
    throw Error("索引中的软件包ID " + entry->id + " 与清单中的软件包ID " + metadata.id + " 不一致");
  }
  if (spec.version && *spec.version != metadata.version) {
    throw Error("请求的版本 " + *spec.version + " 与清单中的版本 " + metadata.version + " 不一致");
  }
  cache_manifest(cache_file, manifest);

  fs::path version_dir = repo.package_folder(metadata.id) / metadata.version;
  // The manifest is stored whole once every file is in place.
  metadata.drop_own_entry();
  for (const auto& [key, expected] : metadata.all_files) {
    check_file_key(key);
    if (!is_valid_utf8((version_dir / key).native())) throw Error("无效的文件路径");
  }

  StagedVersion staged(repo.package_folder(metadata.id), metadata.version);
  // Each file is checked while the next one downloads: its digest is being computed behind
  // its transfer and needs that time to catch up.
  std::optional<PendingFile> previous;
  fs::path made_directory = staged.path();
  for (const auto& [key, expected] : metadata.all_files) {
    // Files lie beside the manifest: where the index says this version is.
    std::string url = file_address(entry->location, key);
    fs::path staged_file = staged.path() / key;
    // Keys come in order, so files of one directory follow each other: create it once.
    if (staged_file.parent_path() != made_directory) {
      fsxg::create_directory(staged_file.parent_path());
      made_directory = staged_file.parent_path();
    }
    show("下载文件: " + url);
    show("目标路径: " + debug_quoted((version_dir / key).native()));
    Download download = with_prefix("下载失败: ", [&] {
      return download_file(url, staged_file.native(), StagedFile::Naming::InPlace, transport,
                           kUnlimited);
    });
    if (previous) previous->check();
    previous.emplace(PendingFile{key, expected, std::move(download)});
  }
  if (previous) previous->check();
  replace_file(staged.path() / kManifestFile, manifest, StagedFile::Naming::InPlace);
  // The index read above is the one on disk: the repository's lock has kept it so.
  put_in_place_recorded(staged, metadata, std::move(index), repo);
}

}  // namespace lumora::pkgr
