#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/debug_text.h"
#include "common/utf8.h"
#include "crypto.h"
#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "net.h"
#include "path.h"
#include "repo.h"
#include "source_address.h"

namespace lumora::pkgr {

namespace {

std::vector<std::string> split_at_colons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The manifest is read from its bytes: it has not been checked to be UTF-8 text.
std::string read_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      throw os_error(error);
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void download_or_fail(const std::string& url, const std::string& path) {
  try {
    download_file(url, path);
  } catch (const Error& error) {
    throw Error("下载失败: " + error.message());
  }
}

void show(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace

void RepoManager::install_package(const std::string& source_package_version) const {
  std::vector<std::string> parts = split_at_colons(source_package_version);
  std::string source_id;
  std::string package;
  if (parts.size() == 1) {
    package = parts[0];
    source_id = config_.source.empty() ? "default" : config_.source.front().id;
  } else if (parts.size() <= 3) {
    source_id = parts[0];
    package = parts[1];
  } else {
    throw Error("错误: 请使用 source:package:version 格式");
  }
  const SourceConfig* source = find_source(config_, source_id);
  if (source == nullptr) throw Error("未找到软件源: " + source_id);

  auto index = format_utils::load_json<RepositoryIndex>(repo_path_ / "index.json");
  const PackageInfo* entry = nullptr;
  for (const PackageInfo& candidate : index.source) {
    if (candidate.id == package) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) throw Error("未在索引中找到包: " + package);

  fs::path cache_file = get_cache_dir() / "metadata.json";
  if (!is_valid_utf8(cache_file.native())) throw Error("无效的缓存路径");
  download_or_fail(join_address(entry->location, "metadata.json"), cache_file.native());
  auto metadata = format_utils::parse_json<PackageMetadata>(read_bytes(cache_file));
  check_path_component("软件包ID", metadata.id);
  check_path_component("版本", metadata.version);

  fs::path version_dir = repo_path_ / "packages" / metadata.id / metadata.version;
  fsxg::create_directory(version_dir);
  for (const auto& [key, expected] : metadata.all_files) {
    check_file_key(key);
    std::string url =
        join_address(source->url, "packages/" + package + "/" + metadata.version + "/" + key);
    fs::path destination = version_dir / key;
    if (destination.has_parent_path()) fsxg::create_directory(destination.parent_path());
    show("下载文件: " + url);
    show("目标路径: " + debug_quoted(destination.native()));
    if (!is_valid_utf8(destination.native())) throw Error("无效的文件路径");
    download_or_fail(url, destination.native());
    std::string actual = crypto::file_hash(destination);
    if (actual != expected) {
      // An unverified file must not stay where lumora-core would serve it.
      ::unlink(destination.c_str());
      throw Error("文件哈希不匹配: " + key + " (预期: " + expected + ", 实际: " + actual + ")");
    }
  }

  update_version_history(metadata.id, metadata.version, repo_path_);
  update_package_index(metadata, repo_path_ / "index.json");
}

}  // namespace lumora::pkgr
