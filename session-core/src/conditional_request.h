#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace lumora::core {

// The conditional headers of a request; an empty view stands for an absent header.
struct Conditions {
  std::string_view if_unmodified_since;
  std::string_view if_modified_since;
  std::string_view if_range;
};

enum class ConditionalOutcome {
  PreconditionFailed,  // 412
  NotModified,         // 304
  SendWholeFile,       // serve, ignoring any Range header
  HonourRange,         // serve, with the Range header if there is one
};

// Checked in this order: If-Unmodified-Since, If-Modified-Since, If-Range. Times are
// compared in whole seconds, as HTTP dates carry no more; a date that cannot be read
// counts as an absent header.
ConditionalOutcome evaluate_conditions(const Conditions& conditions,
                                       std::optional<std::time_t> modified);

}  // namespace lumora::core
