/*
 * Table test of evaluate_conditions. From three condition headers and the file's modification
 * time, if known, it chooses precondition failure, not modified, the whole file despite a Range,
 * or honouring the Range. By the cases, the Conditions fields are If-Unmodified-Since,
 * If-Modified-Since and If-Range, in that order.
 */
#include "conditional_request.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

constexpr std::time_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
// The three texts are one second before, exactly at and one second after kModified, so each
// comparison is tested at its boundary.
constexpr const char* kBefore = "Sun, 06 Nov 1994 08:49:36 GMT";
constexpr const char* kSame = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr const char* kAfter = "Sun, 06 Nov 1994 08:49:38 GMT";

using Outcome = ConditionalOutcome;

struct Case {
  Conditions conditions;
  std::optional<std::time_t> modified;
  Outcome outcome;
};

TEST(EvaluateConditions, Table) {
  // An unknown file time fails If-Unmodified-Since and leaves If-Modified-Since without effect. An
  // unparsable date in those two headers, or in If-Range, is ignored. If-Range honours the range
  // for a date at or after the file's time. An entity tag, an earlier date or an unknown file time
  // sends the whole file instead.
  const Case cases[] = {
      {{}, kModified, Outcome::HonourRange},
      {{kBefore, "", ""}, kModified, Outcome::PreconditionFailed},
      {{kSame, "", ""}, kModified, Outcome::HonourRange},
      {{kAfter, "", ""}, kModified, Outcome::HonourRange},
      {{kAfter, "", ""}, std::nullopt, Outcome::PreconditionFailed},
      {{"garbage", "", ""}, kModified, Outcome::HonourRange},
      {{"", kSame, ""}, kModified, Outcome::NotModified},
      {{"", kAfter, ""}, kModified, Outcome::NotModified},
      {{"", kBefore, ""}, kModified, Outcome::HonourRange},
      {{"", kSame, ""}, std::nullopt, Outcome::HonourRange},
      // If-Unmodified-Since is checked before If-Modified-Since.
      {{kBefore, kAfter, ""}, kModified, Outcome::PreconditionFailed},
      {{"", "", kBefore}, kModified, Outcome::SendWholeFile},
      {{"", "", kSame}, kModified, Outcome::HonourRange},
      {{"", "", kAfter}, kModified, Outcome::HonourRange},
      {{"", "", kSame}, std::nullopt, Outcome::SendWholeFile},
      {{"", "", "\"abc\""}, kModified, Outcome::SendWholeFile},
      {{"", "", "W/\"abc\""}, kModified, Outcome::SendWholeFile},
      {{"", "", "garbage"}, kModified, Outcome::HonourRange},
      {{"", kBefore, kBefore}, kModified, Outcome::SendWholeFile},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The message gives the row index, since rows have no names.
    EXPECT_EQ(evaluate_conditions(cases[i].conditions, cases[i].modified), cases[i].outcome)
        << "case " << i;
  }
}

}  // namespace
}  // namespace lumora::core
