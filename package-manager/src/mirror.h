#pragma once

#include <filesystem>

#include "config.h"

namespace lumora::pkgr {

// Downloads every file of every package in the source's own `source` list to
// <repository>/packages/<id>/<version>/<key>, each checked against its manifest's digest,
// with the manifest stored beside them; each version is built apart and put in place whole
// (staged_version.h). Nothing is recorded in a history or an index; a disabled source is
// left alone. A source that requires HTTPS uses nothing else; what another lists goes as the
// repository's sources allow for its location (source_transport.h).
void mirror_sync(const RepositoryConfig& config, const SourceConfig& source,
                 const std::filesystem::path& repo_path);

}  // namespace lumora::pkgr
