#pragma once

#include <chrono>

namespace lumora {

// How long one second of the servers' connection timeouts lasts: a second, unless
// LUMORA_TEST_TIMEOUT_SECOND_MS names a positive number of milliseconds, which tests set so
// that they see connections let go of in moments instead of minutes.
std::chrono::milliseconds timeout_second();

}  // namespace lumora
