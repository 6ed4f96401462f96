/*
 * Logs why a connection task ended by rethrowing its stored exception: a std::exception gives its
 * what() text, and anything else gets a fixed message.
 */
#include "connection_failure.h"

#include <string>

#include "log.h"

namespace lumora {

void log_connection_failure(std::string_view target, std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& error) {
    log::error(target, std::string("connection error: ") + error.what());
  } catch (...) {
    log::error(target, "connection error: unknown exception");
  }
}

}  // namespace lumora
