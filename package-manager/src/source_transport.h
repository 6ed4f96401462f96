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

// The transport for a location that an index gives (an entry of the index's source list, a
// version that a mirrored source lists), by the sources that could have given it: those under
// whose address it lies, HTTPS alone when one of them requires it. A location under no
// source's address could come from any of them: HTTPS alone when any source of the repository
// requires it. Refuses a location that this transport cannot reach, as check_location does.
Transport location_transport(const RepositoryConfig& config, std::string_view location);

// Where only HTTPS may be used, a location must be an https:// address:
// "源配置要求使用HTTPS，但索引中的位置不是HTTPS: <location>".
void check_location(Transport transport, std::string_view location);

}  // namespace lumora::pkgr
