/*
 * Turns an environment override into milliseconds, else one second.
 */
#include "timeout_second.h"

#include <cstdlib>

namespace lumora {

std::chrono::milliseconds timeout_second() {
  const char* text = std::getenv("LUMORA_TEST_TIMEOUT_SECOND_MS");
  if (text == nullptr) return std::chrono::seconds(1);
  char* end = nullptr;
  const long milliseconds = std::strtol(text, &end, 10);
  // "250" gives 250 ms; "250ms", empty text, or values of zero or less give one second.
  if (end == text || *end != '\0' || milliseconds <= 0) return std::chrono::seconds(1);
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace lumora
