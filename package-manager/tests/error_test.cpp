/*
 * Checks how error_report lays out an Error with its chain of causes. It also checks that
 * with_context wraps a thrown Error under a new message and lets a returned value through.
 */
#include "error.h"

#include <gtest/gtest.h>

namespace lumora::pkgr {
namespace {

TEST(ErrorReport, LaysOutTheChain) {
  struct Case {
    Error error;
    const char* report;
  };
  // Traced layouts: with no causes there is just the Error line. One cause is indented four spaces
  // without a number, while several are numbered from 0, nearest first. A multi-line message keeps
  // its breaks, and each later line is indented to sit under the text, seven spaces after a
  // number.
  const Case cases[] = {
      {Error("仓库目录不存在: /x"), "Error: 仓库目录不存在: /x\n"},
      {os_error(13).wrapped_in("无法创建目录: ./demo"),
       "Error: 无法创建目录: ./demo\n\nCaused by:\n    Permission denied (os error 13)\n"},
      {os_error(13)
           .wrapped_in("无法创建目录: ./demo")
           .wrapped_in("无法创建包目录: ./demo")
           .wrapped_in("无法初始化新应用包: demo"),
       "Error: 无法初始化新应用包: demo\n\nCaused by:\n"
       "    0: 无法创建包目录: ./demo\n"
       "    1: 无法创建目录: ./demo\n"
       "    2: Permission denied (os error 13)\n"},
      {Error("TOML parse error at line 3, column 11\n  |\n3 | enabled = \"yes\"\n  |           "
             "^^^^^\ninvalid type: string \"yes\", expected a boolean")
           .wrapped_in("无法读取或解析配置文件: /c.toml"),
       "Error: 无法读取或解析配置文件: /c.toml\n\nCaused by:\n"
       "    TOML parse error at line 3, column 11\n"
       "      |\n"
       "    3 | enabled = \"yes\"\n"
       "      |           ^^^^^\n"
       "    invalid type: string \"yes\", expected a boolean\n"},
      {Error("b\nc").wrapped_in("a").wrapped_in("top"),
       "Error: top\n\nCaused by:\n    0: a\n    1: b\n       c\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_report(c.error), c.report);
}

// The context text becomes the message and the thrown message becomes the only cause; a value is
// returned as is.
TEST(WithContext, WrapsOnlyErrorsAndPassesValuesThrough) {
  EXPECT_EQ(with_context("ctx", [] { return 7; }), 7);
  try {
    with_context("outer", [] { throw Error("inner"); });
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "outer");
    EXPECT_EQ(error.causes(), std::vector<std::string>{"inner"});
  }
}

}  // namespace
}  // namespace lumora::pkgr
