#include "common/utf8.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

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
