/*
 * Keeps the what() text in step with the position: the bare message, or the message with " at line
 * L column C" once set_position runs. A line of 0 means no position.
 */
#include "common/json_error.h"

#include <utility>

namespace lumora::json {

Error::Error(std::string message) : message_(std::move(message)), text_(message_) {}

Error::Error(std::string message, size_t line, size_t column) : Error(std::move(message)) {
  set_position(line, column);
}

void Error::set_position(size_t line, size_t column) {
  line_ = line;
  column_ = column;
  text_ = message_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace lumora::json
