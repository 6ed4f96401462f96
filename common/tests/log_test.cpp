/*
 * Pins the exact text of formatted log lines and which level and target pairs a parsed filter spec
 * lets through. format_line is checked plain and coloured at fixed instants, and Filter::parse
 * through a table of spec, level, target and expected result.
 */
#include "common/log.h"

#include <gtest/gtest.h>

namespace lumora::log {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// Builds an instant a count of microseconds after the system clock epoch, so expected timestamps
// are exact.
system_clock::time_point at_micros(long long micros) {
  return system_clock::time_point(microseconds(micros));
}

TEST(LogFormat, PlainAndColouredLines) {
  // 2026-12-14T08:24:45.123456Z
  const auto when = at_micros(1797236685123456LL);
  // The level is right-aligned in five columns, so INFO gets two spaces after the timestamp and
  // ERROR one; non-ASCII messages pass through unchanged.
  EXPECT_EQ(format_line(when, Level::Info, "lumora_core", "启动服务器，监听端口: 12800", false),
            "2026-12-14T08:24:45.123456Z  INFO lumora_core: 启动服务器，监听端口: 12800\n");
  EXPECT_EQ(format_line(when, Level::Error, "lumora_core::server", "无法获取用户主目录", false),
            "2026-12-14T08:24:45.123456Z ERROR lumora_core::server: 无法获取用户主目录\n");
  // With colour on, timestamp, level, target and colon each get their own escape sequence and
  // reset, while the message stays bare.
  EXPECT_EQ(format_line(when, Level::Info, "lumora_core", "x", true),
            "\x1b[2m2026-12-14T08:24:45.123456Z\x1b[0m \x1b[32m INFO\x1b[0m "
            "\x1b[2mlumora_core\x1b[0m\x1b[2m:\x1b[0m x\n");
}

TEST(LogFormat, FractionKeepsLeadingZeros) {
  EXPECT_EQ(format_line(at_micros(7), Level::Warn, "t", "m", false),
            "1970-01-01T00:00:00.000007Z  WARN t: m\n");
}

TEST(LogFilter, Directives) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool shown;
  };
  // An empty spec shows only errors; target=level matches targets starting with that prefix, other
  // targets keep the error-only default, and an unparsable directive is skipped.
  const Case cases[] = {
      {"", Level::Error, "lumora_core", true},
      {"", Level::Warn, "lumora_core", false},
      {"info", Level::Info, "lumora::server", true},
      {"info", Level::Debug, "lumora::server", false},
      {"INFO", Level::Info, "x", true},
      {"off", Level::Error, "x", false},
      {"lumora_core=info", Level::Info, "lumora_core::server", true},
      {"lumora_core=info", Level::Info, "lumora::server", false},
      {"lumora_core=info", Level::Error, "lumora::server", true},
      {"info,lumora::server=off", Level::Info, "lumora::server", false},
      {"info,lumora::server=off", Level::Info, "lumora_core", true},
      // The most specific prefix wins whatever the order of the directives.
      {"lumora_core::server=warn,lumora_core=trace", Level::Info, "lumora_core::server", false},
      {"lumora_core::server=warn,lumora_core=trace", Level::Trace, "lumora_core", true},
      {"lumora_greet", Level::Trace, "lumora_greet::server", true},
      {"bogus=loud,warn", Level::Warn, "x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter::parse(c.spec).enabled(c.level, c.target), c.shown)
        << "spec '" << c.spec << "' target " << c.target;
  }
}

}  // namespace
}  // namespace lumora::log
