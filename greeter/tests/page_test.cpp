#include "page.h"

#include <gtest/gtest.h>

namespace lumora::greet {
namespace {

TEST(PageTest, WritesTheSessionCommandIntoThePlaceholders) {
  struct Case {
    std::string page, value, expected;
  };
  const Case cases[] = {
      {"plain", "x", "plain"},
      {"none\n", "x", "none\n"},
      {R"(<a v="%SESSION_COMMAND%">%SESSION_COMMAND% %SESSION_COMMAND%</a>)", "c",
       R"(<a v="c">c c</a>)"},
      {R"(v="%SESSION_COMMAND%")", "", R"(v="")"},
      {"[%SESSION_COMMAND%]", "", "[]"},
      // An inserted value is looked at once more by the unquoted pass, and no further.
      {R"("%SESSION_COMMAND%"|%SESSION_COMMAND%)", "<%SESSION_COMMAND%>",
       R"("<<%SESSION_COMMAND%>>"|<%SESSION_COMMAND%>)"},
      {R"(%SESSION_COMMAND%SESSION_COMMAND%)", "v", "vSESSION_COMMAND%"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_page(c.page, c.value), c.expected) << c.page;
}

// The session-command field's value attribute as a browser delimits it: up to the next quote.
std::string session_field(const std::string& page) {
  const size_t start = page.find("value=", page.find(R"(id="session-cmd")"));
  return page.substr(start, page.find('"', start + 7) + 1 - start);
}

TEST(PageTest, TheBuiltInPageHoldsTheSessionCommandExactlyInItsField) {
  const std::pair<std::string, std::string> cases[] = {
      {"lumora-core --command 'cage -s -- firefox'",
       R"(value="lumora-core --command 'cage -s -- firefox'")"},
      {R"(sway --config "/etc/sway/kiosk")",
       R"(value="sway --config &quot;/etc/sway/kiosk&quot;")"},
      {"a&amp;b <i>", R"(value="a&amp;amp;b &lt;i&gt;")"},
      // Written once: a placeholder inside the value is the value's own text.
      {"x%SESSION_COMMAND%y", R"(value="x%SESSION_COMMAND%y")"},
      {"", R"(value="")"},
  };
  for (const auto& [value, field] : cases) {
    const std::string page = render_page("none", value);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(session_field(page), field);
  }
  EXPECT_EQ(render_page("none", ""), render_page(std::string(kLoginPage), ""));
}

}  // namespace
}  // namespace lumora::greet
