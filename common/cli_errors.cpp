/*
 * Builds the final text of an ErrorReport, always for standard error with status 2.
 */
#include "cli_errors.h"

namespace lumora::cli {

StyledText& ErrorReport::add_tip() {
  tips_.emplace_back(colour_);
  return tips_.back();
}

Exit ErrorReport::finish() const {
  StyledText out(colour_);
  out.styled(Style::Error, "error:").plain(" ").append(message_);
  // The first tip is set off by a blank line; later tips follow on the lines directly below.
  for (size_t i = 0; i < tips_.size(); ++i) {
    out.plain(i == 0 ? "\n\n  " : "\n  ").styled(Style::Valid, "tip:").plain(" ").append(tips_[i]);
  }
  if (usage_) out.plain("\n\n").append(*usage_);
  out.plain("\n\nFor more information, try '").styled(Style::Literal, "--help").plain("'.\n");
  return Exit{Stream::Stderr, out.text(), 2};
}

}  // namespace lumora::cli
