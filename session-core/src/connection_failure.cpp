/*
 * Rethrows the exception that ended a connection so its message can be read, and logs it at ERROR.
 * An exception not derived from std::exception gets a fixed text.
 */
#include "connection_failure.h"

#include <exception>
#include <string>

#include "common/log.h"

namespace lumora::core {

namespace {

constexpr std::string_view kLogTarget = "lumora::server";

}  // namespace

void log_connection_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& error) {
    log::error(kLogTarget, std::string("connection error: ") + error.what());
  } catch (...) {
    log::error(kLogTarget, "connection error: unknown exception");
  }
}

}  // namespace lumora::core
