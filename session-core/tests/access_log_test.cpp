/*
 * Checks the access-log formatters against fixed texts. format_duration writes a duration in the
 * largest unit that keeps it readable. format_access_line joins a record's peer, quoted request
 * line, status, two quoted header fields and duration with single spaces.
 */
#include "access_log.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

using std::chrono::nanoseconds;

TEST(FormatDuration, LargestUnitWithoutTrailingZeros) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0ns"},
      {950, "950ns"},
      {1'000, "1µs"},
      {412'700, "412.7µs"},
      {1'500'000, "1.5ms"},
      {1'000'001, "1.000001ms"},
      {2'000'000'000, "2s"},
      {2'000'000'500, "2.0000005s"},
      {125'000'000'000, "125s"},
  };
  // Digits after the point run only to the last nonzero one. 412700 ns gives 412.7µs, while
  // 1000001 ns keeps all six decimals.
  for (const auto& [nanos, text] : cases) EXPECT_EQ(format_duration(nanoseconds(nanos)), text);
}

TEST(FormatAccessLine, ShowsTheRequestAsReceived) {
  AccessRecord record{"127.0.0.1:51234",
                      "GET",
                      "/packages/notes/1.0/index.html",
                      "HTTP/1.1",
                      200,
                      "",
                      "curl/7.88.1",
                      nanoseconds(412'700)};
  EXPECT_EQ(format_access_line(record),
            "127.0.0.1:51234 \"GET /packages/notes/1.0/index.html HTTP/1.1\" 200 \"-\" "
            "\"curl/7.88.1\" 412.7µs");
}

// An empty peer prints as a dash. So does a header holding a control byte, and so does a header
// holding bytes outside visible ASCII.
TEST(FormatAccessLine, HeadersThatAreNotVisibleTextShowAsDash) {
  AccessRecord record{"",
                      "POST",
                      "/",
                      "HTTP/2.0",
                      405,
                      "http://x/\x01",
                      "agent\xe4\xb8\xad",
                      nanoseconds(1'500'000)};
  EXPECT_EQ(format_access_line(record), "- \"POST / HTTP/2.0\" 405 \"-\" \"-\" 1.5ms");
}

}  // namespace
}  // namespace lumora::core
