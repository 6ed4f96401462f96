#pragma once

#include <string>

namespace lumora::pkgr {

// Downloads every file of every package in the source's own `source` list to
// <mirror_dir>/<id>/<version>/<key>, each checked against its manifest's digest and put in
// place only then, with the manifest stored beside them. Nothing is recorded in a history
// or an index; a disabled source is left alone.
void mirror_sync(const std::string& url, bool enabled, bool require_https,
                 const std::string& mirror_dir);

}  // namespace lumora::pkgr
