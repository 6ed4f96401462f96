#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace lumora::pkgr {

// The name of the manifest in a package directory, and its key were it listed in all_files.
inline constexpr std::string_view kManifestFile = "metadata.json";

// The package manifest, metadata.json; members in the order they are written.
struct PackageMetadata {
  std::string name;
  std::string id;
  std::string version;
  std::string description;
  std::string icon;
  std::string author;
  std::string type;
  std::string category;
  std::vector<std::string> permissions;
  std::string entry;
  // package-relative path -> SHA-256 of the file's content
  std::map<std::string, std::string> all_files;

  static PackageMetadata new_metadata() { return {}; }

  // Enters the file, replacing the digest of a key that is there already.
  void add_file(const std::string& key, const std::string& digest) { all_files[key] = digest; }

  // Drops an entry for the manifest itself, which manifests made elsewhere may hold: the
  // manifest never lists itself, since its digest changes as it is written.
  void drop_own_entry() { all_files.erase(std::string(kManifestFile)); }

  bool operator==(const PackageMetadata&) const = default;
};

inline auto json_record(const PackageMetadata*) {
  using M = PackageMetadata;
  return json::record("PackageMetadata", json::field("name", &M::name), json::field("id", &M::id),
                      json::field("version", &M::version),
                      json::field("description", &M::description), json::field("icon", &M::icon),
                      json::field("author", &M::author), json::field("type", &M::type),
                      json::field("category", &M::category),
                      json::field("permissions", &M::permissions), json::field("entry", &M::entry),
                      json::field("all_files", &M::all_files));
}

}  // namespace lumora::pkgr
