#include "mirror.h"

#include <filesystem>

#include "error.h"
#include "net.h"
#include "path.h"
#include "source_address.h"

namespace lumora::pkgr {

void mirror_sync(const std::string& url, bool enabled, bool require_https,
                 const std::string& mirror_dir) {
  if (!enabled) return;
  if (require_https && !url.starts_with("https://")) {
    throw Error("源配置要求使用HTTPS，但提供的URL不是HTTPS");
  }
  make_directories(mirror_dir);
  json::Value upstream = fetch_index(join_address(url, "index.json"));
  const json::Value* packages = upstream.find("source");
  if (packages == nullptr || !packages->is_array()) return;

  for (const json::Value& package : packages->as_array()) {
    const json::Value* location = package.find("location");
    if (location == nullptr || !location->is_string()) continue;
    std::string base = location->as_string();
    if (!base.ends_with('/')) base += '/';
    json::Value manifest = fetch_index(base + "metadata.json");
    const json::Value* files = manifest.find("all_files");
    if (files == nullptr || !files->is_object()) continue;
    // fetch_index hands the members over in ascending byte order of their keys.
    for (const json::Value::Member& file : files->as_object()) {
      check_file_key(file.key);
      std::string destination = mirror_dir + "/" + file.key;
      make_directories(std::filesystem::path(destination).parent_path());
      download_file(base + file.key, destination);
    }
  }
}

}  // namespace lumora::pkgr
