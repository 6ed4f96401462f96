/*
 * Tests lumora-pkgr's command-line definition through the shared test harness. Accepted lines must
 * reach the expected leaf command with the expected values and flags. Help requests and bare
 * commands must print fixed screens on a fixed stream with a fixed status. Every refused line must
 * print one exact error text on standard error with status 2. The tests in this file only read the
 * command definition, so they can run in any order.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tests/cli_test_support.h"

namespace lumora::pkgr {
namespace {

using namespace lumora::cli;
using namespace lumora::cli::test_support;

// Both --help, on stdout with status 0, and an empty command line, on stderr with status 2, print
// this top-level help.
constexpr const char* kPkgrHelp =
    "Lumora 系统的网页应用仓库管理工具\n"
    "\n"
    "Usage: lumora-pkgr <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  app   应用包管理\n"
    "  repo  仓库管理\n"
    "  help  Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

// Each case gives the words typed after the program name, the expected subcommand path, and the
// values and flags read from the leaf. A nullopt value means the argument was absent and has no
// default.
TEST(PkgrCommandLine, RecordsOfAcceptedCommandLines) {
  struct Case {
    std::vector<std::string> words;
    std::string path;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
    std::vector<std::pair<std::string, bool>> flags;
  };
  // This is the --repo default, which appears whenever neither -r nor --repo is given.
  const std::string home_repo = "~/.local/share/lumora/";
  // An omitted flag reads false. A short option may carry its value attached as -r/r, and a long
  // one may use --name=value. After "--", "-1.0" and even "--" are positional values. Path
  // arguments accept bytes that are not UTF-8. "help" after upgrade is a package id, not the help
  // command, and an empty source id is accepted for sync.
  const Case cases[] = {
      {{"repo", "clean", "-r", "/srv/r"}, "repo clean", {{"repo", "/srv/r"}}, {}},
      {{"repo", "clean", "--repo", home_repo}, "repo clean", {{"repo", home_repo}}, {}},
      {{"repo", "update", "--local"}, "repo update", {{"repo", home_repo}}, {{"local", true}}},
      {{"repo", "sync", "--mirror"},
       "repo sync",
       {{"source_id", std::nullopt}, {"repo", home_repo}},
       {{"mirror", true}}},
      {{"repo", "sync", "main"}, "repo sync", {{"source_id", "main"}}, {{"mirror", false}}},
      {{"repo", "sync", ""}, "repo sync", {{"source_id", ""}}, {}},
      {{"app", "init", "."}, "app init", {{"package_path", "."}}, {}},
      {{"app", "init", "-"}, "app init", {{"package_path", "-"}}, {}},
      {{"app", "new", "demo"}, "app new", {{"package_id", "demo"}, {"base_dir", "."}}, {}},
      {{"app", "add", "a.txt", "-p", "pkg"},
       "app add",
       {{"path", "a.txt"}, {"package", "pkg"}},
       {}},
      {{"app", "remove", "--package=pkg", "a"},
       "app remove",
       {{"path", "a"}, {"package", "pkg"}},
       {}},
      {{"repo", "install", "-r", "/r", "s:p:1"},
       "repo install",
       {{"source_package_version", "s:p:1"}, {"repo", "/r"}},
       {}},
      {{"repo", "install", "s:p:1", "-r/r"},
       "repo install",
       {{"source_package_version", "s:p:1"}, {"repo", "/r"}},
       {}},
      {{"repo", "remove", "--", "-1.0"}, "repo remove", {{"package_version", "-1.0"}}, {}},
      {{"repo", "remove", "--", "--"}, "repo remove", {{"package_version", "--"}}, {}},
      {{"app", "init", "dir\xff"}, "app init", {{"package_path", "dir\xff"}}, {}},
      {{"repo", "init", "\xfe"}, "repo init", {{"repo_path", "\xfe"}}, {}},
      {{"repo", "new", "名字"}, "repo new", {{"repo_name", "名字"}, {"base_dir", "."}}, {}},
      {{"repo", "upgrade", "help"}, "repo upgrade", {{"package_id", "help"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // The path is the subcommand names joined by spaces, as the expected strings show.
    const Matches top = matches_of(run(Cli::definition(), c.words));
    const auto [path, leaf] = leaf_of(top);
    EXPECT_EQ(path, c.path);
    // Values and flags are looked up by the argument's id, which is snake case, not by the name
    // shown in help.
    for (const auto& [id, value] : c.values) EXPECT_EQ(leaf->value(id), value) << id;
    for (const auto& [id, given] : c.flags) EXPECT_EQ(leaf->flag(id), given) << id;
  }
}

TEST(PkgrCommandLine, HelpScreens) {
  const Exit asked = exit_of(run(Cli::definition(), {"--help"}));
  EXPECT_EQ(asked.stream, Stream::Stdout);
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.text, kPkgrHelp);

  // An empty command line is an error, not a help request: the text is the same, but it goes to
  // stderr with status 2.
  const Exit empty = exit_of(run(Cli::definition(), {}));
  EXPECT_EQ(empty.stream, Stream::Stderr);
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.text, kPkgrHelp);

  // Arguments come before Options, and a default is shown in brackets after the option's help
  // text.
  EXPECT_EQ(exit_of(run(Cli::definition(), {"repo", "install", "--help"})).text,
            "安装软件包\n"
            "\n"
            "Usage: lumora-pkgr repo install [OPTIONS] <SOURCE_PACKAGE_VERSION>\n"
            "\n"
            "Arguments:\n"
            "  <SOURCE_PACKAGE_VERSION>  软件源ID:软件包ID:版本\n"
            "\n"
            "Options:\n"
            "  -r, --repo <REPO>  仓库路径 [default: ~/.local/share/lumora/]\n"
            "  -h, --help         Print help\n");
  const std::string sync_help =
      "同步仓库\n"
      "\n"
      "Usage: lumora-pkgr repo sync [OPTIONS] [SOURCE_ID]\n"
      "\n"
      "Arguments:\n"
      "  [SOURCE_ID]  软件源ID\n"
      "\n"
      "Options:\n"
      "      --mirror       镜像同步模式\n"
      "  -r, --repo <REPO>  仓库路径 [default: ~/.local/share/lumora/]\n"
      "  -h, --help         Print help\n";
  // All three ways of asking for a subcommand's help give the same screen on stdout with status 0.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"help", "repo", "sync"}, {"repo", "help", "sync"}, {"repo", "sync", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Exit exit = exit_of(run(Cli::definition(), words));
    EXPECT_EQ(exit.stream, Stream::Stdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, sync_help);
  }
  // The help command's own screen lists only its repeatable argument and has no Options section.
  EXPECT_EQ(exit_of(run(Cli::definition(), {"help", "help"})).text,
            "Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Usage: lumora-pkgr help [COMMAND]...\n"
            "\n"
            "Arguments:\n"
            "  [COMMAND]...  Print help for the subcommand(s)\n");
  // "help" given as a subcommand of app prints the same text as app --help.
  EXPECT_EQ(exit_of(run(Cli::definition(), {"app", "help"})).text,
            exit_of(run(Cli::definition(), {"app", "--help"})).text);
}

// Some commands take optional arguments, such as app init and repo sync. Typed with nothing after
// them, they still fail and show their own help on stderr with status 2.
TEST(PkgrCommandLine, CommandsWithNothingTypedShowTheirHelpOnStandardError) {
  for (const auto& words : std::vector<std::vector<std::string>>{{"app"},
                                                                 {"repo"},
                                                                 {"app", "init"},
                                                                 {"app", "new"},
                                                                 {"repo", "clean"},
                                                                 {"repo", "update"},
                                                                 {"repo", "sync"},
                                                                 {"repo", "new"},
                                                                 {"repo", "install", "--"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    std::vector<std::string> asking = words;
    // A trailing "--" counts as nothing typed, so it is dropped before building the --help line
    // that gives the reference text.
    if (asking.back() == "--") asking.pop_back();
    asking.push_back("--help");
    const Exit exit = exit_of(run(Cli::definition(), words));
    EXPECT_EQ(exit.stream, Stream::Stderr);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text, exit_of(run(Cli::definition(), asking)).text);
  }
}

TEST(PkgrCommandLine, Errors) {
  const std::string top = "lumora-pkgr <COMMAND>";
  // error_text builds the usual error layout from a message and a usage line. Cases with a tip are
  // written out in full. There is no version option, so -V and --version are refused. When a
  // required argument is missing, the usage shows the options actually typed in place of
  // [OPTIONS]. "-1.0" is read as the short option -1, so it needs "--". Empty values count as
  // missing, and non-UTF-8 bytes are refused for the id and source arguments.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-V"}, error_text("unexpected argument '-V' found", top)},
      {{"--version"}, error_text("unexpected argument '--version' found", top)},
      {{"repo", "-r", "/r", "install", "x"},
       error_text("unexpected argument '-r' found", "lumora-pkgr repo <COMMAND>")},
      {{"repo", "install", "-r", "/r"},
       error_text("the following required arguments were not provided:\n  <SOURCE_PACKAGE_VERSION>",
                  "lumora-pkgr repo install --repo <REPO> <SOURCE_PACKAGE_VERSION>")},
      {{"app", "add", "-p", "pkg"},
       error_text("the following required arguments were not provided:\n  <PATH>",
                  "lumora-pkgr app add --package <PACKAGE> <PATH>")},
      {{"repo", "install", "-p", "x", "s:p:1"},
       "error: unexpected argument '-p' found\n\n"
       "  tip: to pass '-p' as a value, use '-- -p'\n\n"
       "Usage: lumora-pkgr repo install [OPTIONS] <SOURCE_PACKAGE_VERSION>\n\n"
       "For more information, try '--help'.\n"},
      {{"repo", "remove", "-1.0"},
       "error: unexpected argument '-1' found\n\n"
       "  tip: to pass '-1' as a value, use '-- -1'\n\n"
       "Usage: lumora-pkgr repo remove [OPTIONS] <PACKAGE_VERSION>\n\n"
       "For more information, try '--help'.\n"},
      {{"repo", "install", "--force", "x"},
       "error: unexpected argument '--force' found\n\n"
       "  tip: to pass '--force' as a value, use '-- --force'\n\n"
       "Usage: lumora-pkgr repo install [OPTIONS] <SOURCE_PACKAGE_VERSION>\n\n"
       "For more information, try '--help'.\n"},
      {{"repo", "update", "--local=yes"},
       error_text("unexpected value 'yes' for '--local' found; no more were expected",
                  "lumora-pkgr repo update --local")},
      {{"repo", "update", "--local", "--local"},
       error_text("the argument '--local' cannot be used multiple times",
                  "lumora-pkgr repo update [OPTIONS]")},
      {{"repo", "clean", "-r", "a", "--repo=b"},
       error_text("the argument '--repo <REPO>' cannot be used multiple times",
                  "lumora-pkgr repo clean [OPTIONS]")},
      {{"repo", "clean", "-r"},
       error_text("a value is required for '--repo <REPO>' but none was supplied", "")},
      {{"repo", "clean", "-r", ""},
       error_text("a value is required for '--repo <REPO>' but none was supplied", "")},
      {{"app", "init", ""},
       error_text("a value is required for '[PACKAGE_PATH]' but none was supplied", "")},
      {{"repo", "init", ""},
       error_text("a value is required for '<REPO_PATH>' but none was supplied", "")},
      {{"app", "new", "\xff"},
       error_text("invalid UTF-8 was detected in one or more arguments",
                  "lumora-pkgr app new <PACKAGE_ID> [BASE_DIR]")},
      {{"repo", "sync", "src\xc3"},
       error_text("invalid UTF-8 was detected in one or more arguments",
                  "lumora-pkgr repo sync [OPTIONS] [SOURCE_ID]")},
      {{"app", "new", "a", "b", "c"},
       error_text("unexpected argument 'c' found", "lumora-pkgr app new <PACKAGE_ID> [BASE_DIR]")},
      {{"repo", "clean", "extra"},
       error_text("unexpected argument 'extra' found", "lumora-pkgr repo clean [OPTIONS]")},
      {{"foo"}, error_text("unrecognized subcommand 'foo'", top)},
      {{"help", "foo"}, error_text("unrecognized subcommand 'foo'", top)},
      {{"help", "repo", "frob"},
       error_text("unrecognized subcommand 'frob'", "lumora-pkgr repo <COMMAND>")},
      {{"archive"}, error_text("unrecognized subcommand 'archive'", top)},
      {{"repo", "upgrad", "x"},
       "error: unrecognized subcommand 'upgrad'\n\n"
       "  tip: a similar subcommand exists: 'upgrade'\n\n"
       "Usage: lumora-pkgr repo <COMMAND>\n\n"
       "For more information, try '--help'.\n"},
      // Every name whose similarity to the typed word exceeds 0.7 is listed, least similar first.
      {{"repo", "instal", "x"},
       "error: unrecognized subcommand 'instal'\n\n"
       "  tip: some similar subcommands exist: 'init', 'install'\n\n"
       "Usage: lumora-pkgr repo <COMMAND>\n\n"
       "For more information, try '--help'.\n"},
      {{"rep"},
       "error: unrecognized subcommand 'rep'\n\n"
       "  tip: some similar subcommands exist: 'help', 'repo'\n\n"
       "Usage: lumora-pkgr <COMMAND>\n\n"
       "For more information, try '--help'.\n"},
      {{"repo", "--repo", "/r", "install", "x"},
       "error: unexpected argument '--repo' found\n\n"
       "  tip: 'install --repo' exists\n\n"
       "Usage: lumora-pkgr repo <COMMAND>\n\n"
       "For more information, try '--help'.\n"},
      {{"--", "repo"},
       "error: unexpected argument '--' found\n\n"
       "  tip: subcommand 'repo' exists; to use it, remove the '--' before it\n\n"
       "Usage: lumora-pkgr <COMMAND>\n\n"
       "For more information, try '--help'.\n"},
  };
  // Every refusal, whatever its kind, goes to stderr with status 2.
  for (const auto& [words, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Exit exit = exit_of(run(Cli::definition(), words));
    EXPECT_EQ(exit.stream, Stream::Stderr);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text, text);
  }
}

// The usage line names the program by the last component of argv[0], ignoring a trailing slash. It
// falls back to lumora-pkgr when that component is missing, is "." or "..", or is not UTF-8.
TEST(PkgrCommandLine, UsageNamesTheProgramByItsFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/bin/pk", "pk"},        {"pk", "pk"},         {"./x/pk/", "pk"},
      {"/opt/\xff", "lumora-pkgr"}, {"", "lumora-pkgr"},  {"/", "lumora-pkgr"},
      {"x/..", "lumora-pkgr"},      {".", "lumora-pkgr"},
  };
  for (const auto& [argv0, name] : cases) {
    SCOPED_TRACE(argv0);
    const Exit exit = exit_of(parse(Cli::definition(), {argv0, "repo", "frob"}));
    EXPECT_EQ(exit.text, error_text("unrecognized subcommand 'frob'", name + " repo <COMMAND>"));
  }
  // Even without argv[0], parsing gives the top-level help text.
  EXPECT_EQ(exit_of(parse(Cli::definition(), {})).text, kPkgrHelp);
}

}  // namespace
}  // namespace lumora::pkgr
