/*
 * Drives the lumora-core command-line definition through the shared CLI test helpers and pins its
 * exact outputs. It covers the accepted spellings of the port and command options, help and
 * version texts on standard output with status 0, and errors on standard error with status 2. run
 * takes only the words after the program name, while parse takes a full argv with the name first,
 * so the name shown in usage lines can vary. parse_or_exit ends the process, so it runs only
 * inside death-test children.
 */
#include "args.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/tests/cli_test_support.h"

namespace lumora::core {
namespace {

using namespace lumora::cli;
using namespace lumora::cli::test_support;

// Compared byte for byte, so any change to an option's wording, padding or default breaks these
// tests. The port option is spelled prot, and its default of 12800 must match what the parser
// fills in.
constexpr const char* kCoreHelp =
    "构建以浏览器为核心的 Linux 发行版的核心框架\n"
    "\n"
    "Usage: lumora-core [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -p, --prot <PROT>        服务监听端口 [default: 12800]\n"
    "  -c, --command <COMMAND>  启动子进程命令\n"
    "  -h, --help               Print help\n"
    "  -V, --version            Print version\n";

TEST(CoreCommandLine, AcceptedFormsFillTheRecord) {
  struct Case {
    std::vector<std::string> words;
    std::uint16_t prot;
    std::optional<std::string> command;
  };
  // The empty list yields the default port and no command. A plus sign and leading zeros are
  // accepted, so +80 and 0080 both give 80, and both ends of 0..65535 pass. An empty command is
  // present rather than absent. A lone dash is taken as a value, and --command=a=b splits only at
  // the first equals sign.
  const Case cases[] = {
      {{}, 12800, std::nullopt},
      {{"-p8080"}, 8080, std::nullopt},
      {{"-p", "8080"}, 8080, std::nullopt},
      {{"--prot", "8080"}, 8080, std::nullopt},
      {{"--prot=8080"}, 8080, std::nullopt},
      {{"-p=8080"}, 8080, std::nullopt},
      {{"--prot", "0"}, 0, std::nullopt},
      {{"--prot", "65535"}, 65535, std::nullopt},
      {{"--prot", "+80"}, 80, std::nullopt},
      {{"--prot", "0080"}, 80, std::nullopt},
      {{"--command", ""}, 12800, ""},
      {{"-c", "cage -s -- firefox"}, 12800, "cage -s -- firefox"},
      {{"-c", "-", "-p", "1"}, 1, "-"},
      {{"--command=a=b", "--prot=2"}, 2, "a=b"},
  };
  for (const auto& c : cases) {
    // One loop runs every case, so the trace names the words of the one that failed.
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Matches args = matches_of(run(command_line(), c.words));
    EXPECT_EQ(args.u16("prot"), c.prot);
    EXPECT_EQ(args.value("command"), c.command);
  }
}

TEST(CoreCommandLine, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    const Exit exit = exit_of(run(command_line(), {flag}));
    EXPECT_EQ(exit.stream, Stream::Stdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, kCoreHelp);
  }
  // Usage lines follow the program's file name; the version line keeps the command's name.
  const Exit help = exit_of(parse(command_line(), {"/opt/other-name", "--help"}));
  EXPECT_NE(help.text.find("Usage: other-name [OPTIONS]\n"), std::string::npos);
  for (const char* flag : {"-V", "--version"}) {
    const Exit exit = exit_of(parse(command_line(), {"./other-name", flag}));
    EXPECT_EQ(exit.stream, Stream::Stdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, "lumora-core 0.3.0\n");
  }
  // Help ends the parse where it stands, even before a bad word.
  EXPECT_EQ(exit_of(run(command_line(), {"-p", "1", "-h", "--bogus"})).text, kCoreHelp);
}

TEST(CoreCommandLine, ErrorsGoToStandardErrorWithStatusTwo) {
  const std::string usage = "lumora-core [OPTIONS]";
  const std::string prot = "'--prot <PROT>'";
  // A near-miss option name such as --port or --verbose adds a tip naming the close match. A
  // separate "-1" after --prot is an unexpected argument, but attached -1 is read as a value and
  // fails the range check. +070000 is reported as 70000 once its sign and zeros are dropped.
  // Overflow is reported as too large or too small depending on sign. --help in the value's place
  // counts as a missing value. Repeating an option, or a word after "--", is refused.
  // Unexpected-argument, repeat and invalid UTF-8 errors pass the usage line to error_text; value
  // errors pass an empty one.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--port", "8080"},
       "error: unexpected argument '--port' found\n\n"
       "  tip: a similar argument exists: '--prot'\n\n"
       "Usage: lumora-core [OPTIONS]\n\n"
       "For more information, try '--help'.\n"},
      {{"--prot", "abc"},
       error_text("invalid value 'abc' for " + prot + ": invalid digit found in string", "")},
      {{"--prot", "70000"},
       error_text("invalid value '70000' for " + prot + ": 70000 is not in 0..=65535", "")},
      {{"--prot", "65536"},
       error_text("invalid value '65536' for " + prot + ": 65536 is not in 0..=65535", "")},
      {{"--prot=+070000"},
       error_text("invalid value '70000' for " + prot + ": 70000 is not in 0..=65535", "")},
      {{"--prot=-1"},
       error_text("invalid value '-1' for " + prot + ": -1 is not in 0..=65535", "")},
      {{"-p-1"}, error_text("invalid value '-1' for " + prot + ": -1 is not in 0..=65535", "")},
      {{"--prot", "-1"}, error_text("unexpected argument '-1' found", usage)},
      {{"--prot", ""},
       error_text("invalid value '' for " + prot + ": cannot parse integer from empty string", "")},
      {{"--prot", "-"},
       error_text("invalid value '-' for " + prot + ": invalid digit found in string", "")},
      {{"--prot", "99999999999999999999"},
       error_text("invalid value '99999999999999999999' for " + prot +
                      ": number too large to fit in target type",
                  "")},
      {{"--prot=-99999999999999999999"},
       error_text("invalid value '-99999999999999999999' for " + prot +
                      ": number too small to fit in target type",
                  "")},
      {{"--prot"}, error_text("a value is required for " + prot + " but none was supplied", "")},
      {{"--prot", "--help"},
       error_text("a value is required for " + prot + " but none was supplied", "")},
      {{"-c"},
       error_text("a value is required for '--command <COMMAND>' but none was supplied", "")},
      {{"--prot", "1", "--prot", "2"},
       error_text("the argument " + prot + " cannot be used multiple times", usage)},
      {{"-c", "a", "--command=b"},
       error_text("the argument '--command <COMMAND>' cannot be used multiple times", usage)},
      {{"foo"}, error_text("unexpected argument 'foo' found", usage)},
      {{"--", "-x"}, error_text("unexpected argument '-x' found", usage)},
      {{"-x"}, error_text("unexpected argument '-x' found", usage)},
      {{"--quiet"}, error_text("unexpected argument '--quiet' found", usage)},
      {{"--verbose"},
       "error: unexpected argument '--verbose' found\n\n"
       "  tip: a similar argument exists: '--version'\n\n"
       "Usage: lumora-core [OPTIONS]\n\n"
       "For more information, try '--help'.\n"},
      {{"--prot", "\xff"},
       error_text("invalid UTF-8 was detected in one or more arguments", usage)},
      {{"-c", "\xff"}, error_text("invalid UTF-8 was detected in one or more arguments", usage)},
  };
  for (const auto& [words, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Exit exit = exit_of(run(command_line(), words));
    EXPECT_EQ(exit.stream, Stream::Stderr);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text, text);
  }
}

// Coloured: the error label bold red, the offending word yellow, a tip's label green, names to
// type bold, headings bold and underlined.
TEST(CoreCommandLine, ColouredTextsStyleLabelsWordsAndHeadings) {
  // Both flags are set, so the error text is styled even though it goes to standard error.
  const Colours colours{true, true};
  EXPECT_EQ(exit_of(parse(command_line(), {"lumora-core", "--port"}, colours)).text,
            "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m--port\x1b[0m' found\n\n"
            "  \x1b[32mtip:\x1b[0m a similar argument exists: '\x1b[1m--prot\x1b[0m'\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mlumora-core\x1b[0m [OPTIONS]\n\n"
            "For more information, try '\x1b[1m--help\x1b[0m'.\n");
  const std::string help = exit_of(parse(command_line(), {"lumora-core", "-h"}, colours)).text;
  EXPECT_NE(help.find("\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mlumora-core\x1b[0m [OPTIONS]\n"),
            std::string::npos);
  // The spaces after <PROT> match the plain help, so styling codes do not count toward the column
  // width.
  EXPECT_NE(help.find("\x1b[1m\x1b[4mOptions:\x1b[0m\n"
                      "  \x1b[1m-p\x1b[0m, \x1b[1m--prot\x1b[0m <PROT>        服务监听端口"),
            std::string::npos);
  // Each stream is styled on its own.
  EXPECT_EQ(exit_of(parse(command_line(), {"lumora-core", "-h"}, Colours{false, true})).text,
            kCoreHelp);
}

// Both lambdas run in child processes, because parse_or_exit ends the process it runs in.
TEST(CoreCommandLineDeathTest, ExitStatusSurvivesAClosedOutput) {
  // Standard output becomes a pipe with no reader, so writing the help text cannot succeed. The
  // child must still exit with status 0.
  const auto help_into_closed_pipe = [] {
    int fds[2];
    // Status 3 marks a failed pipe setup, which cannot be mistaken for the 0 the test expects.
    if (pipe(fds) != 0) _exit(3);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    std::string argv0 = "lumora-core", flag = "--help";
    char* argv[] = {argv0.data(), flag.data(), nullptr};
    // argc of 2 counts the two words, and argv ends with a null pointer as a real main receives
    // it.
    parse_or_exit(command_line(), 2, argv);
  };
  EXPECT_EXIT(help_into_closed_pipe(), testing::ExitedWithCode(0), "");
  const auto bad_port = [] {
    std::string argv0 = "lumora-core", flag = "--prot=x";
    char* argv[] = {argv0.data(), flag.data(), nullptr};
    parse_or_exit(command_line(), 2, argv);
  };
  // The last argument is a regular expression matched against the child's standard error, so the
  // bad value must still be reported there.
  EXPECT_EXIT(bad_port(), testing::ExitedWithCode(2), "invalid digit found in string");
}

}  // namespace
}  // namespace lumora::core
