#include "connection_timeouts.h"

#include <cstdlib>

namespace lumora::core {

namespace {

// Test-only: tests set this to the number of milliseconds that one second of the timeouts
// lasts, so that they see connections closed in moments instead of minutes.
constexpr const char* kTestSecondVariable = "LUMORA_TEST_TIMEOUT_SECOND_MS";

std::chrono::milliseconds one_second() {
  const char* text = std::getenv(kTestSecondVariable);
  if (text == nullptr) return std::chrono::seconds(1);
  char* end = nullptr;
  const long milliseconds = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || milliseconds <= 0) return std::chrono::seconds(1);
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace

const ConnectionTimeouts& connection_timeouts() {
  static const ConnectionTimeouts timeouts = [] {
    const std::chrono::milliseconds second = one_second();
    return ConnectionTimeouts{30 * second, 60 * second, 60 * second};
  }();
  return timeouts;
}

}  // namespace lumora::core
