/*
 * Mirrors a source's packages into the repository. The source's index is fetched, and for each
 * entry with a text location the manifest is fetched and its id, version and every file key are
 * checked. Each listed file is then downloaded into a staged version, verified against its digest
 * and committed. The manifest's bytes follow, and the staged version is put in place. A failure
 * throws and ends the sync, leaving the versions already placed for earlier entries.
 */
#include "mirror.h"

#include <filesystem>

#include "common/json.h"
#include "crypto.h"
#include "error.h"
#include "fsxg.h"
#include "metadata.h"
#include "net.h"
#include "path.h"
#include "source_address.h"
#include "source_transport.h"
#include "staged_file.h"
#include "staged_version.h"

namespace lumora::pkgr {

namespace {

// A text member of a manifest read as an untyped value; "" when it is missing or not text.
std::string text_member(const json::Value& manifest, const char* name) {
  const json::Value* member = manifest.find(name);
  return member != nullptr && member->is_string() ? member->as_string() : std::string();
}

}  // namespace

void mirror_sync(const RepositoryConfig& config, const SourceConfig& source,
                 const std::filesystem::path& repo_path) {
  if (!source.enabled) return;
  // Checked on the configured URL before any directory is made or request sent.
  if (source.require_https && !source.url.starts_with("https://")) {
    throw Error("源配置要求使用HTTPS，但提供的URL不是HTTPS");
  }
  std::filesystem::path mirror_dir = repo_path / "packages";
  Transport transport = source_transport(source);
  fsxg::make_directories(mirror_dir);
  json::Value upstream = fetch_index(source_index_address(source), transport);
  const json::Value* packages = upstream.find("source");
  // Without a `source` array nothing is mirrored, though the packages directory already exists.
  if (packages == nullptr || !packages->is_array()) return;

  for (const json::Value& package : packages->as_array()) {
    const json::Value* location = package.find("location");
    if (location == nullptr || !location->is_string()) continue;
    const std::string& base = location->as_string();
    check_location(transport, base);
    // Under require_https each version uses the source's own transport; otherwise the repository
    // configuration decides for that location.
    Transport version_transport =
        source.require_https ? transport : location_transport(config, base);
    FetchedDocument manifest = fetch_document(join_address(base, kManifestFile), version_transport);
    const json::Value* files = manifest.value.find("all_files");
    if (files == nullptr || !files->is_object()) continue;

    // Each version in a directory of its own, so that packages sharing a key keep both files.
    std::string id = text_member(manifest.value, "id");
    std::string version = text_member(manifest.value, "version");
    check_path_component("软件包ID", id);
    check_path_component("版本", version);
    // Every key is checked before staging begins, so a bad key leaves no staged version behind.
    for (const json::Value::Member& file : files->as_object()) check_file_key(file.key);

    StagedVersion staged(mirror_dir / id, version);
    // fetch_document hands the members over in ascending byte order of their keys.
    for (const json::Value::Member& file : files->as_object()) {
      // The manifest's own entry is not downloaded; it is written after the loop from the fetched
      // bytes.
      if (file.key == kManifestFile) continue;
      std::filesystem::path destination = staged.path() / file.key;
      fsxg::make_directories(destination.parent_path());
      Download download = download_file(file_address(base, file.key), destination.native(),
                                        StagedFile::Naming::InPlace, version_transport, kUnlimited);
      const json::Value& expected = file.value;
      // A digest that is not JSON text is compared as its compact JSON.
      crypto::check_file_hash(
          file.key, expected.is_string() ? expected.as_string() : json::write_compact(expected),
          download.sha256());
      download.commit();
    }
    // Stored byte for byte as fetched, not rewritten from the parsed value.
    replace_file(staged.path() / kManifestFile, manifest.bytes, StagedFile::Naming::InPlace);
    staged.put_in_place();
  }
}

}  // namespace lumora::pkgr
