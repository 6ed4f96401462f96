/*
 * Built once on first use from timeout_second, so later calls do not see any change to it. It
 * gives 30, 60 and 60 of those seconds.
 */
#include "connection_timeouts.h"

#include "common/timeout_second.h"

namespace lumora::core {

const ConnectionTimeouts& connection_timeouts() {
  static const ConnectionTimeouts timeouts = [] {
    const std::chrono::milliseconds second = timeout_second();
    return ConnectionTimeouts{30 * second, 60 * second, 60 * second};
  }();
  return timeouts;
}

}  // namespace lumora::core
