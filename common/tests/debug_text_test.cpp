/*
 * Checks that debug_quoted escapes quotes, backslashes, control characters and invalid UTF-8
 * bytes. Also checks that debug_optional renders a present string and a null.
 */
#include "common/debug_text.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(DebugQuoted, EscapesLikeADebugRendering) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"cage -s -- firefox 'http://127.0.0.1:12800'",
       R"("cage -s -- firefox 'http://127.0.0.1:12800'")"},
      {"a\"b\\c\td\x1b"
       "e中文",
       R"("a\"b\\c\td\u{1b}e中文")"},
      {std::string("\r\n\0\x7f", 4), R"("\r\n\0\u{7f}")"},
      {"\xff/x\xc3", R"("\xFF/x\xC3")"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(debug_quoted(input), expected);
  const std::string value = "x";
  EXPECT_EQ(debug_optional(&value), R"(Some("x"))");
  EXPECT_EQ(debug_optional(nullptr), "None");
}

}  // namespace
}  // namespace lumora
