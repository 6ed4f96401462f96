/*
 * Builds the package manager's error chains and prints them. wrapped_in puts a step's context in
 * front of an existing chain, and prefixed edits only the outermost message. error_report renders
 * the chain as an "Error:" line followed by a "Caused by:" block.
 */
#include "error.h"

#include "common/os_error.h"

namespace lumora::pkgr {

Error Error::wrapped_in(std::string context) const {
  Error outer(std::move(context));
  // The old message becomes the first cause, so wrapping an error "b" that has the cause "c" in
  // "a" gives the chain a, b, c.
  outer.chain_.insert(outer.chain_.end(), chain_.begin(), chain_.end());
  return outer;
}

Error Error::prefixed(const std::string& prefix) const {
  Error copy = *this;
  copy.chain_.front().insert(0, prefix);
  return copy;
}

Error os_error(int code) {
  return Error(os_error_text(code));
}

namespace {

// Later lines of a message continue under the first one.
std::string indent_continuation(const std::string& text, const std::string& indent) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

std::string right_aligned(size_t number, size_t width) {
  std::string text = std::to_string(number);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string error_report(const Error& error) {
  std::string report = "Error: " + error.message() + "\n";
  std::vector<std::string> causes = error.causes();
  if (!causes.empty()) {
    report += "\nCaused by:\n";
    if (causes.size() == 1) {
      report += "    " + indent_continuation(causes[0], "    ") + "\n";
    } else {
      for (size_t i = 0; i < causes.size(); ++i) {
        // With two or more causes, each one gets its index right-aligned in five columns, so "
        // 0: " is seven characters wide and matches the continuation indent.
        report += right_aligned(i, 5) + ": " + indent_continuation(causes[i], "       ") + "\n";
      }
    }
  }
  return report;
}

}  // namespace lumora::pkgr
