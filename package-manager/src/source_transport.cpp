#include "source_transport.h"

#include <string>

#include "error.h"
#include "source_address.h"

namespace lumora::pkgr {

Transport location_transport(const RepositoryConfig& config, std::string_view location) {
  // The index records no source for an entry; `repo update` puts each source's own versions
  // below the source's address, so that address tells where the entry came from.
  bool at_a_source = false;
  bool required_there = false;
  bool required_anywhere = false;
  for (const SourceConfig& source : config.source) {
    required_anywhere |= source.require_https;
    if (location.starts_with(join_address(source.url, ""))) {
      at_a_source = true;
      required_there |= source.require_https;
    }
  }
  Transport transport = transport_requiring_https(at_a_source ? required_there : required_anywhere);
  check_location(transport, location);
  return transport;
}

void check_location(Transport transport, std::string_view location) {
  if (transport == Transport::HttpsOnly && !location.starts_with("https://")) {
    throw Error("源配置要求使用HTTPS，但索引中的位置不是HTTPS: " + std::string(location));
  }
}

}  // namespace lumora::pkgr
