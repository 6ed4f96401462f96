#pragma once

#include <string>
#include <string_view>

#include "config.h"

namespace lumora::pkgr {

// `base` without its trailing "/" characters, one "/", then `rest`.
std::string join_address(std::string_view base, std::string_view rest);

// Where a source publishes its index: <url>/index.json.
std::string source_index_address(const SourceConfig& source);

// A location of the form "./packages/<id>/<version>", as a repository names its own versions,
// becomes an address at the source, with the id and version percent-encoded as file keys are;
// every other location stays as it is.
std::string location_at_source(const SourceConfig& source, const std::string& location);

// Where a file of a package version lies: the version's base address, "/", and the key with
// every byte outside A-Z a-z 0-9 and "-._~/" written as %XX, so that "#", "?" and "%" in a
// file name stay part of the path.
std::string file_address(std::string_view version_base, std::string_view key);

// The first configured source with this id, or nullptr.
const SourceConfig* find_source(const RepositoryConfig& config, std::string_view id);

}  // namespace lumora::pkgr
