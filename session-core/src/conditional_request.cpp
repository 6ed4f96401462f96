/*
 * Works out from a request's conditional headers and the file's modification time whether to
 * answer 412 or 304, or to serve the file with or without its Range. Each check that applies can
 * decide the outcome on its own; when none decides, the Range header is honoured.
 */
#include "conditional_request.h"

#include "http_date.h"

namespace lumora::core {

ConditionalOutcome evaluate_conditions(const Conditions& conditions,
                                       std::optional<std::time_t> modified) {
  if (!conditions.if_unmodified_since.empty()) {
    if (const auto since = parse_http_date(conditions.if_unmodified_since)) {
      // An unknown modification time cannot be shown to be unchanged, so the precondition fails.
      if (!modified || *modified > *since) return ConditionalOutcome::PreconditionFailed;
    }
  }
  // If-Modified-Since is skipped when the modification time is unknown.
  if (!conditions.if_modified_since.empty() && modified) {
    if (const auto since = parse_http_date(conditions.if_modified_since)) {
      if (*modified <= *since) return ConditionalOutcome::NotModified;
    }
  }
  const std::string_view if_range = conditions.if_range;
  if (!if_range.empty()) {
    // An entity tag can never match: no ETag is ever sent.
    if (if_range.starts_with('"') || if_range.starts_with("W/\""))
      return ConditionalOutcome::SendWholeFile;
    if (const auto date = parse_http_date(if_range)) {
      // An If-Range date older than the file means the client's copy is stale, so the whole file
      // is sent. An equal or later date keeps the range.
      if (!modified || *date < *modified) return ConditionalOutcome::SendWholeFile;
    }
  }
  return ConditionalOutcome::HonourRange;
}

}  // namespace lumora::core
