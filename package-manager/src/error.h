#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace lumora::pkgr {

// An error of the package manager: its own message and the chain of causes below it,
// outermost first. Operations throw it; the top level prints the whole chain.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : chain_{std::move(message)} {}

  // This error as the cause of a new one that says which step failed.
  Error wrapped_in(std::string context) const;
  // This error with `prefix` before its own message, its causes kept.
  Error prefixed(const std::string& prefix) const;

  const std::string& message() const { return chain_.front(); }
  // The causes, outermost first (the error's own message excluded).
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  const char* what() const noexcept override { return chain_.front().c_str(); }

 private:
  std::vector<std::string> chain_;
};

// The error of a failed system call: "No such file or directory (os error 2)".
Error os_error(int code);

// Runs `step`; an Error it throws comes out wrapped in `context`.
template <typename Step>
auto with_context(const std::string& context, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Error& error) {
    throw error.wrapped_in(context);
  }
}

// Runs `step`; an Error it throws comes out with `prefix` before its message, its causes kept.
template <typename Step>
auto with_prefix(const std::string& prefix, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Error& error) {
    throw error.prefixed(prefix);
  }
}

// "Error: …", then "Caused by:" and the causes, one line feed at the end.
std::string error_report(const Error& error);

}  // namespace lumora::pkgr
