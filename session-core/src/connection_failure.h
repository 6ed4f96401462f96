#pragma once

#include <exception>

namespace lumora::core {

// Logs the exception that ended a connection's task at ERROR (target lumora::server, as the
// access lines) instead of letting it go with the task.
void log_connection_failure(std::exception_ptr failure);

}  // namespace lumora::core
