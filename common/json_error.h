#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace lumora::json {

// A reading error: the reader's message and, when read from text, where reading stopped
// (line from 1, column in bytes of the last byte read, 0 when nothing was read on the line).
// what() is the message followed by " at line L column C" when there is a position.
class Error : public std::exception {
 public:
  explicit Error(std::string message);
  Error(std::string message, size_t line, size_t column);

  const std::string& message() const { return message_; }
  bool has_position() const { return line_ != 0; }
  size_t line() const { return line_; }
  size_t column() const { return column_; }
  void set_position(size_t line, size_t column);

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  size_t line_ = 0;
  size_t column_ = 0;
  std::string text_;
};

}  // namespace lumora::json
