/*
 * Checks debug quoting of byte strings and optional values, the two renderings of errno values,
 * and UTF-8 validation and lossy decoding against fixed strings.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "common/debug_text.h"
#include "common/os_error.h"
#include "common/utf8.h"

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
  // debug_optional takes a pointer: a value renders as Some of its quoted form, null as None.
  EXPECT_EQ(debug_optional(&value), R"(Some("x"))");
  EXPECT_EQ(debug_optional(nullptr), "None");
}

TEST(OsError, TextAndDebugForms) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EADDRINUSE), "Address already in use (os error 98)");
  EXPECT_EQ(os_error_debug(ENOENT),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  EXPECT_EQ(os_error_debug(EACCES),
            R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
}

TEST(Utf8, ValidationAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("中文 ok"));
  const char* invalid[] = {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8", "\x80"};
  for (const char* text : invalid) EXPECT_FALSE(is_valid_utf8(text)) << text;
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b"),
            "a\xef\xbf\xbd"
            "b");
  // A truncated sequence is one replacement, its lone bytes one each.
  EXPECT_EQ(utf8_lossy("\xe4\xb8"
                       "x\xc0\x80"),
            "\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace lumora
