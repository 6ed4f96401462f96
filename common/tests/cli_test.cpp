#include "common/cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/similarity.h"

namespace lumora::cli {
namespace {

// The three programs' command lines, declared here the way the programs declare them.

Command core_command() {
  return Command{
      .name = "lumora-core",
      .about = "构建以浏览器为核心的 Linux 发行版的核心框架",
      .version = "0.3.0",
      .args = {{.id = "prot",
                .short_name = 'p',
                .long_name = "prot",
                .value_name = "PROT",
                .help = "服务监听端口",
                .default_value = "12800",
                .type = ValueType::U16},
               {.id = "command",
                .short_name = 'c',
                .long_name = "command",
                .value_name = "COMMAND",
                .help = "启动子进程命令"}},
  };
}

Command greet_command() {
  return Command{
      .name = "lumora-greet",
      .about = "用 C++ 编写的登录界面服务器。包含一个最小网页服务器和内置的登录页面。",
      .version = "1.3.1",
      .args = {{.id = "port",
                .short_name = 'p',
                .long_name = "port",
                .value_name = "PORT",
                .help = "服务器监听端口",
                .default_value = "12801",
                .type = ValueType::U16},
               {.id = "session_command",
                .short_name = 's',
                .long_name = "session-command",
                .value_name = "SESSION_COMMAND",
                .help = "用户会话启动命令"},
               {.id = "launch_command",
                .short_name = 'l',
                .long_name = "launch-command",
                .value_name = "LAUNCH_COMMAND",
                .help = "启动子进程命令 (父进程退出时会自动终止子进程)"},
               {.id = "page",
                .long_name = "page",
                .value_name = "PAGE",
                .help = "自定义 HTML 页面路径",
                .type = ValueType::Path}},
  };
}

Arg positional(std::string id, std::string value_name, std::string help, ValueType type,
               bool required, std::optional<std::string> default_value = std::nullopt) {
  return Arg{.id = std::move(id),
             .value_name = std::move(value_name),
             .help = std::move(help),
             .default_value = std::move(default_value),
             .type = type,
             .required = required};
}

Arg path_option(std::string id, char short_name, std::string value_name, std::string help,
                std::string default_value) {
  Arg arg{.id = id,
          .short_name = short_name,
          .long_name = id,
          .value_name = std::move(value_name),
          .help = std::move(help),
          .default_value = std::move(default_value),
          .type = ValueType::Path};
  return arg;
}

Arg flag(std::string id, std::string help) {
  return Arg{.id = id, .long_name = id, .help = std::move(help)};
}

Command leaf(std::string name, std::string about, std::vector<Arg> args) {
  return Command{.name = std::move(name),
                 .about = std::move(about),
                 .args = std::move(args),
                 .help_when_empty = true};
}

Command pkgr_command() {
  const Arg repo = path_option("repo", 'r', "REPO", "仓库路径", "~/.local/share/lumora/");
  const Arg package = path_option("package", 'p', "PACKAGE", "软件包路径", ".");
  const auto base_dir = positional("base_dir", "BASE_DIR", "基础目录", ValueType::Path, false, ".");
  Command app{
      .name = "app",
      .about = "应用包管理",
      .subcommands =
          {leaf("init", "在指定目录初始化软件包",
                {positional("package_path", "PACKAGE_PATH", "软件包路径", ValueType::Path, false,
                            ".")}),
           leaf("new", "创建新的软件包",
                {positional("package_id", "PACKAGE_ID", "软件包ID", ValueType::Text, true),
                 base_dir}),
           leaf("add", "添加文件或目录到软件包清单",
                {positional("path", "PATH", "要添加的文件或目录路径", ValueType::Path, true),
                 package}),
           leaf("remove", "从软件包清单移除文件或目录",
                {positional("path", "PATH", "要移除的文件或目录路径", ValueType::Path, true),
                 package})},
      .help_when_empty = true};
  Command repo_group{
      .name = "repo",
      .about = "仓库管理",
      .subcommands =
          {leaf("init", "在指定目录初始化应用仓库",
                {positional("repo_path", "REPO_PATH", "仓库路径", ValueType::Path, true)}),
           leaf(
               "new", "创建新的应用仓库",
               {positional("repo_name", "REPO_NAME", "仓库名称", ValueType::Text, true), base_dir}),
           leaf("clean", "清理仓库", {repo}),
           leaf("update", "更新仓库索引", {repo, flag("local", "本地更新模式")}),
           leaf("add", "添加软件包到仓库",
                {positional("package_path", "PACKAGE_PATH", "软件包路径", ValueType::Path, true),
                 repo}),
           leaf("install", "安装软件包",
                {positional("source_package_version", "SOURCE_PACKAGE_VERSION",
                            "软件源ID:软件包ID:版本", ValueType::Text, true),
                 repo}),
           leaf("remove", "卸载软件包",
                {positional("package_version", "PACKAGE_VERSION", "软件包ID:版本", ValueType::Text,
                            true),
                 repo}),
           leaf("upgrade", "升级软件包",
                {positional("package_id", "PACKAGE_ID", "软件包ID", ValueType::Text, true), repo}),
           leaf("sync", "同步仓库",
                {positional("source_id", "SOURCE_ID", "软件源ID", ValueType::Text, false),
                 flag("mirror", "镜像同步模式"), repo})},
      .help_when_empty = true};
  return Command{.name = "lumora-pkgr",
                 .about = "Lumora 系统的网页应用仓库管理工具",
                 .subcommands = {app, repo_group},
                 .help_when_empty = true};
}

Outcome run(const Command& command, std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/bin/" + command.name);
  return parse(command, words);
}

Exit exit_of(const Outcome& outcome) {
  if (const auto* exit = std::get_if<Exit>(&outcome)) return *exit;
  ADD_FAILURE() << "the command line was accepted";
  return {};
}

Matches matches_of(const Outcome& outcome) {
  if (const auto* matches = std::get_if<Matches>(&outcome)) return *matches;
  ADD_FAILURE() << "refused: " << std::get<Exit>(outcome).text;
  return {};
}

// The deepest command reached and its path, e.g. "repo install".
std::pair<std::string, const Matches*> leaf_of(const Matches& top) {
  std::string path;
  const Matches* current = &top;
  while (const Matches* next = current->subcommand()) {
    if (!path.empty()) path += " ";
    path += next->name();
    current = next;
  }
  return {path, current};
}

std::string error_text(const std::string& message, const std::string& usage) {
  std::string text = "error: " + message + "\n\n";
  if (!usage.empty()) text += "Usage: " + usage + "\n\n";
  return text + "For more information, try '--help'.\n";
}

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
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Matches args = matches_of(run(core_command(), c.words));
    EXPECT_EQ(args.u16("prot"), c.prot);
    EXPECT_EQ(args.value("command"), c.command);
  }
}

TEST(CoreCommandLine, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    const Exit exit = exit_of(run(core_command(), {flag}));
    EXPECT_EQ(exit.stream, Stream::Stdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, kCoreHelp);
  }
  // Usage lines follow the program's file name; the version line keeps the command's name.
  const Exit help = exit_of(parse(core_command(), {"/opt/other-name", "--help"}));
  EXPECT_NE(help.text.find("Usage: other-name [OPTIONS]\n"), std::string::npos);
  for (const char* flag : {"-V", "--version"}) {
    const Exit exit = exit_of(parse(core_command(), {"./other-name", flag}));
    EXPECT_EQ(exit.stream, Stream::Stdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, "lumora-core 0.3.0\n");
  }
  // Help ends the parse where it stands, even before a bad word.
  EXPECT_EQ(exit_of(run(core_command(), {"-p", "1", "-h", "--bogus"})).text, kCoreHelp);
}

TEST(CoreCommandLine, ErrorsGoToStandardErrorWithStatusTwo) {
  const std::string usage = "lumora-core [OPTIONS]";
  const std::string prot = "'--prot <PROT>'";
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
    const Exit exit = exit_of(run(core_command(), words));
    EXPECT_EQ(exit.stream, Stream::Stderr);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text, text);
  }
}

TEST(GreetCommandLine, HelpAndValues) {
  const Exit help = exit_of(run(greet_command(), {"--help"}));
  EXPECT_EQ(help.text,
            "用 C++ 编写的登录界面服务器。包含一个最小网页服务器和内置的登录页面。\n"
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
  EXPECT_EQ(exit_of(run(greet_command(), {"-V"})).text, "lumora-greet 1.3.1\n");

  const Matches defaults = matches_of(run(greet_command(), {}));
  EXPECT_EQ(defaults.u16("port"), 12801);
  EXPECT_EQ(defaults.value("page"), std::nullopt);
  EXPECT_EQ(defaults.value("session_command"), std::nullopt);

  // A path is kept as the bytes typed.
  const Matches args = matches_of(
      run(greet_command(), {"--page", "/tmp/p\xff.html", "-s", "sway", "-l=cage", "-p", "9"}));
  EXPECT_EQ(args.value("page"), "/tmp/p\xff.html");
  EXPECT_EQ(args.value("session_command"), "sway");
  EXPECT_EQ(args.value("launch_command"), "cage");
  EXPECT_EQ(args.u16("port"), 9);

  EXPECT_EQ(exit_of(run(greet_command(), {"--page", ""})).text,
            error_text("a value is required for '--page <PAGE>' but none was supplied", ""));
  EXPECT_EQ(exit_of(run(greet_command(), {"--prot", "1"})).text,
            "error: unexpected argument '--prot' found\n\n"
            "  tip: a similar argument exists: '--port'\n\n"
            "Usage: lumora-greet [OPTIONS]\n\n"
            "For more information, try '--help'.\n");
}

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

TEST(PkgrCommandLine, RecordsOfAcceptedCommandLines) {
  struct Case {
    std::vector<std::string> words;
    std::string path;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
    std::vector<std::pair<std::string, bool>> flags;
  };
  const std::string home_repo = "~/.local/share/lumora/";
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
    const Matches top = matches_of(run(pkgr_command(), c.words));
    const auto [path, leaf] = leaf_of(top);
    EXPECT_EQ(path, c.path);
    for (const auto& [id, value] : c.values) EXPECT_EQ(leaf->value(id), value) << id;
    for (const auto& [id, given] : c.flags) EXPECT_EQ(leaf->flag(id), given) << id;
  }
}

TEST(PkgrCommandLine, HelpScreens) {
  const Exit asked = exit_of(run(pkgr_command(), {"--help"}));
  EXPECT_EQ(asked.stream, Stream::Stdout);
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.text, kPkgrHelp);

  const Exit empty = exit_of(run(pkgr_command(), {}));
  EXPECT_EQ(empty.stream, Stream::Stderr);
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.text, kPkgrHelp);

  EXPECT_EQ(exit_of(run(pkgr_command(), {"repo", "install", "--help"})).text,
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
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"help", "repo", "sync"}, {"repo", "help", "sync"}, {"repo", "sync", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Exit exit = exit_of(run(pkgr_command(), words));
    EXPECT_EQ(exit.stream, Stream::Stdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, sync_help);
  }
  EXPECT_EQ(exit_of(run(pkgr_command(), {"help", "help"})).text,
            "Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Usage: lumora-pkgr help [COMMAND]...\n"
            "\n"
            "Arguments:\n"
            "  [COMMAND]...  Print help for the subcommand(s)\n");
  EXPECT_EQ(exit_of(run(pkgr_command(), {"app", "help"})).text,
            exit_of(run(pkgr_command(), {"app", "--help"})).text);
}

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
    if (asking.back() == "--") asking.pop_back();
    asking.push_back("--help");
    const Exit exit = exit_of(run(pkgr_command(), words));
    EXPECT_EQ(exit.stream, Stream::Stderr);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text, exit_of(run(pkgr_command(), asking)).text);
  }
}

TEST(PkgrCommandLine, Errors) {
  const std::string top = "lumora-pkgr <COMMAND>";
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
      // clap lists every name above the similarity threshold, least similar first.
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
  for (const auto& [words, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Exit exit = exit_of(run(pkgr_command(), words));
    EXPECT_EQ(exit.stream, Stream::Stderr);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text, text);
  }
}

TEST(PkgrCommandLine, UsageNamesTheProgramByItsFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/bin/pk", "pk"},        {"pk", "pk"},         {"./x/pk/", "pk"},
      {"/opt/\xff", "lumora-pkgr"}, {"", "lumora-pkgr"},  {"/", "lumora-pkgr"},
      {"x/..", "lumora-pkgr"},      {".", "lumora-pkgr"},
  };
  for (const auto& [argv0, name] : cases) {
    SCOPED_TRACE(argv0);
    const Exit exit = exit_of(parse(pkgr_command(), {argv0, "repo", "frob"}));
    EXPECT_EQ(exit.text, error_text("unrecognized subcommand 'frob'", name + " repo <COMMAND>"));
  }
  EXPECT_EQ(exit_of(parse(pkgr_command(), {})).text, kPkgrHelp);
}

TEST(CommandLineParser, GroupWithoutHelpWhenEmptyReportsTheMissingSubcommand) {
  const Command tool{.name = "tool", .subcommands = {Command{.name = "run"}}};
  EXPECT_EQ(exit_of(parse(tool, {"tool"})).text,
            error_text("'tool' requires a subcommand but one was not provided\n"
                       "  [subcommands: run, help]",
                       "tool <COMMAND>"));
  EXPECT_EQ(leaf_of(matches_of(parse(tool, {"tool", "run"}))).first, "run");
}

TEST(CommandLineParser, ColoursFollowClapStyles) {
  const Colours colours{true, true};
  EXPECT_EQ(exit_of(parse(core_command(), {"lumora-core", "--port"}, colours)).text,
            "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m--port\x1b[0m' found\n\n"
            "  \x1b[32mtip:\x1b[0m a similar argument exists: '\x1b[1m--prot\x1b[0m'\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mlumora-core\x1b[0m [OPTIONS]\n\n"
            "For more information, try '\x1b[1m--help\x1b[0m'.\n");
  const std::string help = exit_of(parse(core_command(), {"lumora-core", "-h"}, colours)).text;
  EXPECT_NE(help.find("\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mlumora-core\x1b[0m [OPTIONS]\n"),
            std::string::npos);
  EXPECT_NE(help.find("\x1b[1m\x1b[4mOptions:\x1b[0m\n"
                      "  \x1b[1m-p\x1b[0m, \x1b[1m--prot\x1b[0m <PROT>        服务监听端口"),
            std::string::npos);
  // Each stream is styled on its own.
  EXPECT_EQ(exit_of(parse(core_command(), {"lumora-core", "-h"}, Colours{false, true})).text,
            kCoreHelp);
}

TEST(CommandLineParser, ColourSettingsFromTheEnvironment) {
  // Test output is not a terminal, so only CLICOLOR_FORCE can turn colours on.
  struct Case {
    const char* no_color;
    const char* clicolor_force;
    const char* clicolor;
    bool colour;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false}, {nullptr, "1", nullptr, true},
      {nullptr, "0", nullptr, false},     {"1", "1", nullptr, false},
      {"", "1", nullptr, true},           {nullptr, "1", "0", true},
      {nullptr, nullptr, "1", false},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    set("NO_COLOR", c.no_color);
    set("CLICOLOR_FORCE", c.clicolor_force);
    set("CLICOLOR", c.clicolor);
    const Colours colours = colours_from_environment();
    EXPECT_EQ(colours.out, c.colour);
    EXPECT_EQ(colours.err, c.colour);
  }
  unsetenv("NO_COLOR");
  unsetenv("CLICOLOR_FORCE");
  unsetenv("CLICOLOR");
}

TEST(CommandLineParserDeathTest, ExitStatusSurvivesAClosedOutput) {
  const auto help_into_closed_pipe = [] {
    int fds[2];
    if (pipe(fds) != 0) _exit(3);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    std::string argv0 = "lumora-core", flag = "--help";
    char* argv[] = {argv0.data(), flag.data(), nullptr};
    parse_or_exit(core_command(), 2, argv);
  };
  EXPECT_EXIT(help_into_closed_pipe(), testing::ExitedWithCode(0), "");
  const auto bad_port = [] {
    std::string argv0 = "lumora-core", flag = "--prot=x";
    char* argv[] = {argv0.data(), flag.data(), nullptr};
    parse_or_exit(core_command(), 2, argv);
  };
  EXPECT_EXIT(bad_port(), testing::ExitedWithCode(2), "invalid digit found in string");
}

TEST(Similarity, JaroAsClapUsesIt) {
  EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("a", ""), 0.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("martha", "marhta"), 17.0 / 18.0);
  EXPECT_NEAR(jaro_similarity("dixon", "dicksonx"), 0.7667, 1e-4);
  EXPECT_DOUBLE_EQ(jaro_similarity("端口", "端口"), 1.0);
  const std::vector<std::string> names = {"test", "temp", "possible", "values"};
  EXPECT_EQ(similar_names("tst", names), std::vector<std::string>{"test"});
  EXPECT_EQ(similar_names("te", names), (std::vector<std::string>{"test", "temp"}));
  EXPECT_EQ(similar_names("hahaahahah", names), std::vector<std::string>{});
  EXPECT_EQ(similar_names("alignmentScorr", {"test", "alignmentStart", "alignmentScore"}),
            (std::vector<std::string>{"alignmentStart", "alignmentScore"}));
}
}  // namespace
}  // namespace lumora::cli
