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

TEST(PageTest, TheSentinelServesTheBuiltInPageWithItsFieldFilled) {
  const std::string page = render_page("none", "lumora-core --command 'cage -s -- firefox'");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find(R"(value="lumora-core --command 'cage -s -- firefox'")"), std::string::npos);
  EXPECT_EQ(page.find("%SESSION_COMMAND%"), std::string::npos);
  EXPECT_EQ(render_page("none", ""), render_page(std::string(kLoginPage), ""));
}

}  // namespace
}  // namespace lumora::greet
