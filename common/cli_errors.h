#pragma once

#include <optional>
#include <vector>

#include "cli.h"
#include "cli_style.h"

namespace lumora::cli {

// A command-line error in the parser's layout: "error: " and the message, the tip lines, the
// usage line where there is one, and the closing pointer to `--help`; for standard error, status 2.
class ErrorReport {
 public:
  explicit ErrorReport(bool colour) : colour_(colour), message_(colour) {}

  StyledText& message() { return message_; }
  // The text of a new tip line, after "tip: ".
  StyledText& add_tip();
  void set_usage(StyledText usage) { usage_ = std::move(usage); }

  Exit finish() const;

 private:
  bool colour_;
  StyledText message_;
  std::vector<StyledText> tips_;
  std::optional<StyledText> usage_;
};

}  // namespace lumora::cli
