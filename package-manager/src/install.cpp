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
#include "version_staging.h"

namespace lumora::pkgr {

namespace {

Download download_or_fail(const std::string& url, const fs::path& path, StagedFile::Naming naming,
                          Transport transport, std::optional<uint64_t> body_limit) {
  try {
    return download_file(url, path.native(), naming, transport, body_limit);
  } catch (const Error& error) {
    throw Error("下载失败: " + error.message());
  }
}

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
  // Installs into other repositories share the cache: each stages its own copy.
  Download manifest_download =
      download_or_fail(join_address(entry->location, kManifestFile), cache_file,
                       StagedFile::Naming::Unique, transport, kDocumentLimit);
  std::string manifest = format_utils::read_bytes(manifest_download.temp_path());
  manifest_download.commit();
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

  fs::path version_dir = repo.package_folder(metadata.id) / metadata.version;
  // The manifest is stored whole once every file is in place.
  metadata.drop_own_entry();
  for (const auto& [key, expected] : metadata.all_files) {
    check_file_key(key);
    if (!is_valid_utf8((version_dir / key).native())) throw Error("无效的文件路径");
  }

  StagedVersion staged(repo.repo_path());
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
    Download download =
        download_or_fail(url, staged_file, StagedFile::Naming::InPlace, transport, kUnlimited);
    if (previous) previous->check();
    previous.emplace(PendingFile{key, expected, std::move(download)});
  }
  if (previous) previous->check();
  replace_file(staged.path() / kManifestFile, manifest, StagedFile::Naming::InPlace);
  staged.put_in_place(version_dir);

  update_version_history(metadata.id, metadata.version, repo.repo_path());
  // The index read above is the one on disk: the repository's lock has kept it so.
  record_package(index, metadata);
  format_utils::save_json(index, repo.index_path());
}

}  // namespace lumora::pkgr
