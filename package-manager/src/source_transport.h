#pragma once

#include <string_view>

#include "config.h"
#include "net.h"

namespace lumora::pkgr {

// What a source's require_https allows for everything done on its behalf: its index, the
// manifests and files its index points to, and every redirect on the way.
inline Transport source_transport(const SourceConfig& source) {
  return transport_requiring_https(source.require_https);
}

// The transport for an entry of the index's source list, by the source it came from: the
// configured sources under whose address its location lies (HTTPS alone when one of them
// requires it), else `named`, the source the command names. Refuses a location that this
// transport cannot reach, as check_location does.
Transport entry_transport(const RepositoryConfig& config, const SourceConfig& named,
                          std::string_view location);

// Where only HTTPS may be used, a location must be an https:// address:
// "源配置要求使用HTTPS，但索引中的位置不是HTTPS: <location>".
void check_location(Transport transport, std::string_view location);

}  // namespace lumora::pkgr
