#include "source_update.h"

#include <map>

#include "common/json.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "index.h"
#include "install.h"
#include "mirror.h"
#include "net.h"
#include "path.h"
#include "source_address.h"
#include "source_transport.h"

namespace lumora::pkgr {

namespace {

// The fetch error's text goes into the operation's own message, without a cause.
json::Value fetch_or_fail(const std::string& url, Transport transport, const std::string& message) {
  try {
    return fetch_index(url, transport);
  } catch (const Error& error) {
    throw Error(message + error.message());
  }
}

template <typename Record>
Record read_value(const json::Value& value) {
  try {
    return json::from_value<Record>(value);
  } catch (const json::Error& error) {
    throw Error(error.what());
  }
}

// A source's own index, read whole. Its untyped form is gone when this returns.
RepositoryIndex read_source_index(const SourceConfig& source) {
  json::Value value = fetch_or_fail(source_index_address(source), source_transport(source),
                                    "从源 " + source.id + " 获取索引失败: ");
  try {
    return read_value<RepositoryIndex>(value);
  } catch (const Error& error) {
    throw Error("解析源 " + source.id + " 的索引失败: " + error.message());
  }
}

// The entries that the enabled sources' packages lists offer, one per id: later sources, and
// later entries of one list, replace earlier ones.
std::vector<PackageInfo> offered_entries(const RepositoryConfig& config) {
  std::map<std::string, PackageInfo> offered;
  for (const SourceConfig& source : config.source) {
    if (!source.enabled) continue;
    RepositoryIndex upstream = read_source_index(source);
    for (PackageInfo& entry : upstream.packages) {
      entry.location = location_at_source(source, entry.location);
      check_location(source_transport(source), entry.location);
      std::string id = entry.id;
      offered.insert_or_assign(std::move(id), std::move(entry));
    }
  }
  // The map is gone before the index is written, which needs room of its own.
  std::vector<PackageInfo> entries;
  entries.reserve(offered.size());
  for (auto& [id, entry] : offered) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace

void update_source_index(const RepoManager& repo) {
  // Only the packages list is kept: the old source list is let go before the new one is built.
  std::vector<PackageInfo> packages = load_index_or_empty(repo.index_path()).packages;
  RepositoryIndex index{std::move(packages), offered_entries(repo.config())};
  format_utils::save_json(index, repo.index_path());
}

void upgrade_package(const RepoManager& repo, const std::string& package_id) {
  check_path_component("软件包ID", package_id);
  auto history = read_version_history(repo.package_folder(package_id) / kVersionHistoryFile);
  if (history.empty()) throw Error("没有安装的版本: " + package_id);
  const std::string& installed = history.back();

  auto index = format_utils::load_json<RepositoryIndex>(repo.index_path());
  const PackageInfo* entry = find_package(index.source, package_id);
  if (entry == nullptr) throw Error("未在软件源中找到包: " + package_id);

  const SourceConfig* enabled = nullptr;
  for (const SourceConfig& source : repo.config().source) {
    if (source.enabled) {
      enabled = &source;
      break;
    }
  }
  if (enabled == nullptr) throw Error("没有找到包含 " + package_id + " 的启用源");
  // Versions are compared as texts: any difference, an older one included, installs.
  if (entry->latest_version == installed) return;
  install_package(repo, {enabled->id, package_id, std::nullopt});
}

void sync_repository(const RepoManager& repo, const std::string& source_id, bool mirror) {
  const SourceConfig* source = find_source(repo.config(), source_id);
  if (source == nullptr) throw Error("未找到软件源: " + source_id);

  if (mirror) {
    with_prefix("镜像同步失败: ", [&] { mirror_sync(repo.config(), *source, repo.repo_path()); });
    return;
  }

  Transport transport = source_transport(*source);
  json::Value upstream = fetch_or_fail(source_index_address(*source), transport, "获取索引失败: ");
  auto index = format_utils::load_json<RepositoryIndex>(repo.index_path());
  const json::Value* offered = upstream.find("source");
  index.source = read_value<std::vector<PackageInfo>>(offered ? *offered : json::Value());
  for (const PackageInfo& entry : index.source) check_location(transport, entry.location);
  format_utils::save_json(index, repo.index_path());
}

}  // namespace lumora::pkgr
