#pragma once

#include <exception>
#include <string_view>

namespace lumora {

// Logs the exception that ended a connection's task at ERROR under `target`, as
// "connection error: <what>", instead of letting it go with the task.
void log_connection_failure(std::string_view target, std::exception_ptr failure);

}  // namespace lumora
