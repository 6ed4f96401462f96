/*
 * Checks the greeter's command line: the help and version texts, the defaults with no options,
 * values given in long, short and "=" forms, and the error texts for an empty value and a
 * misspelled option.
 */
#include "args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tests/cli_test_support.h"

namespace lumora::greet {
namespace {

using namespace lumora::cli;
using namespace lumora::cli::test_support;

TEST(GreetCommandLine, HelpAndValues) {
  const Exit help = exit_of(run(command_line(), {"--help"}));
  EXPECT_EQ(help.text,
            "一个用 C++ 编写的登录界面服务器。包含一个最小网页服务器和内置的登录页面。\n"
            "\n"
            "Usage: lumora-greet [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -p, --port <PORT>                        服务器监听端口 [default: 12801]\n"
            "  -s, --session-command <SESSION_COMMAND>  用户会话启动命令\n"
            "  -l, --launch-command <LAUNCH_COMMAND>    启动子进程命令 "
            "(父进程退出时会自动终止子进程)\n"
            "      --page <PAGE>                        自定义 HTML 页面路径\n"
            "  -h, --help                               Print help\n"
            "  -V, --version                            Print version\n");
  EXPECT_EQ(exit_of(run(command_line(), {"-V"})).text, "lumora-greet 1.3.1\n");

  // With no arguments the port falls back to 12801, and the optional page and session command stay
  // unset.
  const Matches defaults = matches_of(run(command_line(), {}));
  EXPECT_EQ(defaults.u16("port"), 12801);
  EXPECT_EQ(defaults.value("page"), std::nullopt);
  EXPECT_EQ(defaults.value("session_command"), std::nullopt);

  // A path is kept as the bytes typed.
  const Matches args = matches_of(
      run(command_line(), {"--page", "/tmp/p\xff.html", "-s", "sway", "-l=cage", "-p", "9"}));
  EXPECT_EQ(args.value("page"), "/tmp/p\xff.html");
  EXPECT_EQ(args.value("session_command"), "sway");
  EXPECT_EQ(args.value("launch_command"), "cage");
  EXPECT_EQ(args.u16("port"), 9);

  // An empty --page counts as no value at all and is refused with the usage text.
  EXPECT_EQ(exit_of(run(command_line(), {"--page", ""})).text,
            error_text("a value is required for '--page <PAGE>' but none was supplied", ""));
  // A near miss of a known flag is refused, with a tip naming the closest one.
  EXPECT_EQ(exit_of(run(command_line(), {"--prot", "1"})).text,
            "error: unexpected argument '--prot' found\n\n"
            "  tip: a similar argument exists: '--port'\n\n"
            "Usage: lumora-greet [OPTIONS]\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
}  // namespace lumora::greet
