#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "metadata.h"

namespace lumora::pkgr {

namespace fs = std::filesystem;

// One entry of index.json.
struct PackageInfo {
  std::string id;
  std::string name;
  std::string icon;
  std::string author;
  std::string latest_version;
  std::string description;
  std::string location;

  bool operator==(const PackageInfo&) const = default;
};

// index.json: the packages stored here and those the upstream sources offer.
struct RepositoryIndex {
  std::vector<PackageInfo> packages;
  std::vector<PackageInfo> source;

  bool operator==(const RepositoryIndex&) const = default;
};

inline auto json_record(const PackageInfo*) {
  using P = PackageInfo;
  return json::record("PackageInfo", json::field("id", &P::id), json::field("name", &P::name),
                      json::field("icon", &P::icon), json::field("author", &P::author),
                      json::field("latest_version", &P::latest_version),
                      json::field("description", &P::description),
                      json::field("location", &P::location));
}

inline auto json_record(const RepositoryIndex*) {
  return json::record("RepositoryIndex", json::field("packages", &RepositoryIndex::packages),
                      json::field("source", &RepositoryIndex::source));
}

// The first entry with this id, or nullptr.
PackageInfo* find_package(std::vector<PackageInfo>& entries, std::string_view id);
const PackageInfo* find_package(const std::vector<PackageInfo>& entries, std::string_view id);

// How a repository names a version it holds: "./packages/<id>/<version>".
std::string own_location(std::string_view id, std::string_view version);

// The index at `path`, or one with both lists empty when the file is absent.
RepositoryIndex load_index_or_empty(const fs::path& path);

// The version history's name in a package folder.
inline constexpr std::string_view kVersionHistoryFile = "versions.txt";

// The lines of a version history: "\r\n" counts as "\n", a final line break adds nothing.
std::vector<std::string> split_version_history(std::string_view text);

// Lines joined by single line feeds, without one at the end.
std::string join_version_history(const std::vector<std::string>& lines);

// The text of the version history at `path` with `version` appended, or nothing when the
// history lists it already; an absent file is an empty history.
std::optional<std::string> history_adding(const fs::path& path, const std::string& version);

// The versions in a history file, oldest first; none when the file is absent.
std::vector<std::string> read_version_history(const fs::path& path);

// Puts the package's entry into `packages`, replacing the first one with its id.
void record_package(RepositoryIndex& index, const PackageMetadata& metadata);

}  // namespace lumora::pkgr
