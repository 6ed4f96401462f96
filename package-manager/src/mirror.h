#pragma once

#include <string>

namespace lumora::pkgr {

// Downloads every file of every package in the source's own `source` list below
// `mirror_dir`, keyed as in each manifest's all_files. No hash is checked and nothing is
// recorded; a disabled source is left alone.
void mirror_sync(const std::string& url, bool enabled, bool require_https,
                 const std::string& mirror_dir);

}  // namespace lumora::pkgr
