/*
 * Tests format_http_date, which writes exactly kHttpDateLength characters with no terminator. It
 * also tests parse_http_date, which reads the fixed form and two older forms and refuses anything
 * malformed.
 */
#include "http_date.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora::core {
namespace {

constexpr std::time_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDate, FormatsImfFixdate) {
  const std::pair<std::time_t, std::string> cases[] = {
      {kExample, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {4107542399, "Sun, 28 Feb 2100 23:59:59 GMT"},
      // Beyond the four-digit years an HTTP date has, the nearest one.
      {253402300800, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {-62167219201, "Sat, 01 Jan 0000 00:00:00 GMT"},
  };
  for (const auto& [when, expected] : cases) {
    // The buffer holds no terminating null, so the string is built with an explicit length.
    char text[kHttpDateLength];
    format_http_date(when, text);
    EXPECT_EQ(std::string(text, kHttpDateLength), expected) << when;
    // Only times within years 0000 to 9999 round-trip. Times outside are clamped when formatted,
    // so parsing that text cannot return the original value.
    if (when >= -62167219200 && when <= 253402300799) {
      EXPECT_EQ(parse_http_date(expected), when);
    }
  }
}

TEST(HttpDate, ReadsTheThreeForms) {
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), kExample);
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), kExample);
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), kExample);
}

TEST(HttpDate, RefusesWhatIsNotADate) {
  // A wrong weekday, an impossible day of month, hour 25, another zone name, a missing zone or
  // trailing text each refuse the whole date.
  for (const char* text :
       {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
        "Mon, 06 Nov 1994 08:49:37 GMT", "Sun, 31 Feb 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMTx", "\"etag\""}) {
    EXPECT_FALSE(parse_http_date(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace lumora::core
