/*
 * Tests the charset helpers. encoding_for_label maps a label to a known encoding or nullptr, and
 * charset_parameter reads the charset out of a Content-Type value. decode_text turns a body into
 * UTF-8, choosing the encoding from a byte-order mark, then the header's charset, then UTF-8 by
 * default.
 */
#include "charset.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora::pkgr {
namespace {

TEST(EncodingForLabel, KnowsTheStandardLabels) {
  // Labels match without regard to case after surrounding ASCII whitespace is trimmed. Several
  // labels share one encoding, as latin1 and us-ascii both give windows-1252 and utf-16 gives
  // UTF-16LE.
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {" \tutf-16le\n", "UTF-16LE"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"gb2312", "GBK"},
      {"sjis", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
  };
  for (auto [label, name] : cases) {
    const Encoding* encoding = encoding_for_label(label);
    ASSERT_NE(encoding, nullptr) << label;
    EXPECT_STREQ(encoding->name, name) << label;
  }
  // The empty label, inner spaces, unlisted names and non-ASCII bytes all give nullptr.
  for (const char* unknown : {"", "utf-7", "utf 8", "latin-1", "u\xC3\xA9"}) {
    EXPECT_EQ(encoding_for_label(unknown), nullptr) << unknown;
  }
}

TEST(CharsetParameter, ReadsOnlyWellFormedMediaTypes) {
  // The parameter name matches without regard to case, and quotes around the value are removed. A
  // type without a slash, a space inside the type, an unclosed quote, a control byte or trailing
  // non-ASCII bytes make the whole value unreadable.
  const std::pair<const char*, const char*> cases[] = {
      {"application/json; charset=utf-16le", "utf-16le"},
      {"application/json;charset=\"UTF-8\"", "UTF-8"},
      {"text/plain; format=flowed; CHARSET=koi8-r", "koi8-r"},
      {"  text/plain;charset=latin1  ", "latin1"},
      {"text/plain;", nullptr},
      {"application/json", nullptr},
      {"application/json; charset", nullptr},
      {"application /json; charset=utf-16le", nullptr},
      {"json; charset=utf-16le", nullptr},
      {"text/plain; charset=\"utf-16le", nullptr},
      {"text/plain; charset=utf-16le\x01", nullptr},
      {"text/plain; charset=utf-16le \xC3\xA9", nullptr},
  };
  for (auto [value, expected] : cases) {
    auto charset = charset_parameter(value);
    EXPECT_EQ(charset.value_or("(none)"), expected ? expected : "(none)") << value;
  }
}

struct DecodeCase {
  std::string body;
  const char* content_type;  // nullptr: no header
  std::string expected;
};

TEST(DecodeText, ChoosesTheEncodingAndNeverFails) {
  // The explicit length keeps the embedded NUL bytes, where a plain string literal would end at
  // the first one.
  const std::string utf16le(
      "{\0\"\0\xE4\0\x2D\x4E\"\0:\0"
      "1\0}\0",
      16);
  // An unknown charset falls back to UTF-8, so the UTF-16 body keeps its zero bytes. Only its one
  // invalid byte is replaced, which takes 16 bytes to 1 - 1 + 3 more, 18. The replacement encoding
  // turns a non-empty body into a single replacement character and leaves an empty one empty.
  const DecodeCase cases[] = {
      {"{\"a\":1}", nullptr, "{\"a\":1}"},
      {utf16le, "application/json; charset=utf-16le", "{\"\xC3\xA4\xE4\xB8\xAD\":1}"},
      {utf16le, "application/json; charset=nonsense",
       std::string("{\0\"\0\xEF\xBF\xBD\0-N\"\0:\0"
                   "1\0}\0",
                   18)},
      // Byte-order marks win over the header and are dropped.
      {"\xEF\xBB\xBF[1]", "application/json; charset=utf-16le", "[1]"},
      {std::string("\xFF\xFE[\0]\0", 6), nullptr, "[]"},
      {std::string("\xFE\xFF\0[\0]", 6), "text/plain; charset=latin1", "[]"},
      // Invalid sequences become U+FFFD.
      {"a\xFF"
       "b",
       nullptr,
       "a\xEF\xBF\xBD"
       "b"},
      {std::string("a\0\0\xD8"
                   "b\0",
                   6),
       "text/plain;charset=utf-16le",
       "a\xEF\xBF\xBD"
       "b"},
      {std::string("a\0b", 3), "text/plain;charset=utf-16le", "a\xEF\xBF\xBD"},
      {"caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
      {"anything", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
      {"", "text/plain; charset=iso-2022-kr", ""},
      {"a\x80", "text/plain; charset=x-user-defined", "a\xEF\x9E\x80"},
  };
  for (const DecodeCase& c : cases) {
    std::optional<std::string> content_type;
    // A null content_type leaves the optional empty, the case of a response with no header.
    if (c.content_type) content_type = c.content_type;
    EXPECT_EQ(decode_text(c.body, content_type), c.expected) << c.body;
  }
}

}  // namespace
}  // namespace lumora::pkgr
