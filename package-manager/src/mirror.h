#pragma once

#include <filesystem>
#include <string>

namespace lumora::pkgr {

// Downloads every file of every package in the source's own `source` list to
// <repository>/packages/<id>/<version>/<key>, each checked against its manifest's digest,
// with the manifest stored beside them; each version is built apart and put in place whole
// (staged_version.h). Nothing is recorded in a history or an index; a disabled source is
// left alone.
void mirror_sync(const std::string& url, bool enabled, bool require_https,
                 const std::filesystem::path& repo_path);

}  // namespace lumora::pkgr
