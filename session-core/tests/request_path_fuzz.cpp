/*
 * Feeds arbitrary bytes as a request target through path_of_target and decode_request_path. It
 * traps whenever an accepted path is not valid UTF-8, is absolute, or has a segment that could
 * climb or carries a backslash.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf8.h"
#include "request_path.h"

// Whatever the target, an accepted path never climbs above the web root.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const lumora::core::RequestPath decoded =
      lumora::core::decode_request_path(lumora::core::path_of_target(target));
  // Refused paths are never joined to the root, so they carry no guarantee to check.
  if (decoded.outcome != lumora::core::RequestPath::Outcome::Ok) return 0;
  if (!lumora::is_valid_utf8(decoded.relative)) __builtin_trap();
  // A leading slash would make the joined path absolute and ignore the web root.
  if (decoded.relative.starts_with('/')) __builtin_trap();
  std::string_view rest = decoded.relative;
  // Walks the segments split on '/'. Empty segments from "//" pass, but any segment beginning with
  // two dots or holding a backslash traps.
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.starts_with("..") || segment.find('\\') != std::string_view::npos) __builtin_trap();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return 0;
}
