/*
 * Shared fixture for repository tests: each test gets a temporary directory that is HOME, with its
 * cache subdirectory as XDG_CACHE_HOME, so default paths such as the cache directory are
 * predictable. Helpers build package source folders and read back the repository's index.
 */
#pragma once

#include "app.h"
#include "crypto.h"
#include "format_utils.h"
#include "index.h"
#include "repo.h"
#include "test_support.h"

namespace lumora::pkgr::testing {

using Lines = std::vector<std::string>;

// A repository below a fresh HOME and cache, and package folders to store in it.
struct RepoTest : ::testing::Test {
  TempDir dir;
  // Members initialize in declaration order, so dir exists before home and xdg take its path.
  ScopedEnv home{"HOME", dir.path().native()};
  ScopedEnv xdg{"XDG_CACHE_HOME", (dir / "cache").native()};
  fs::path repo = dir / "repo";

  // Each call opens the repository anew, so a test sees the state on disk at that moment.
  RepoManager manager() { return RepoManager::open(repo); }

  // A package folder holding index.html and js/app.js, its manifest listing both.
  fs::path make_package(const std::string& id, const std::string& version) {
    // Joining id and version keeps several source folders apart under dir.
    fs::path folder = dir / ("src-" + id + "-" + version);
    // app::init writes the starting metadata.json, which is then loaded and filled in rather than
    // written from scratch.
    app::init(folder);
    write_file(folder / "index.html", id + " " + version);
    write_file(folder / "js/app.js", "js");
    PackageMetadata metadata = format_utils::load_json<PackageMetadata>(folder / "metadata.json");
    metadata.id = id;
    metadata.name = "Name " + id;
    metadata.version = version;
    metadata.add_file("index.html", crypto::file_hash(folder / "index.html"));
    metadata.add_file("js/app.js", crypto::file_hash(folder / "js/app.js"));
    set_manifest(folder, metadata);
    return folder;
  }
  void set_manifest(const fs::path& folder, const PackageMetadata& metadata) {
    write_file(folder / "metadata.json", json::write_pretty(metadata));
  }
  RepositoryIndex index() { return format_utils::load_json<RepositoryIndex>(repo / "index.json"); }
  std::vector<std::string> ids(const std::vector<PackageInfo>& list) {
    std::vector<std::string> out;
    // "id@latest_version" strings let a whole list be checked in one EXPECT_EQ.
    for (const PackageInfo& info : list) out.push_back(info.id + "@" + info.latest_version);
    return out;
  }
};

}  // namespace lumora::pkgr::testing
