/*
 * Describes the greeter's command line, turns parsed matches into Args, and renders Args in a
 * debug form; the id strings in command_line must match those looked up in Args::parse.
 */
#include "args.h"

#include "common/cli.h"
#include "common/debug_text.h"

namespace lumora::greet {

cli::Command command_line() {
  return {
      .name = "lumora-greet",
      .about = "一个用 C++ 编写的登录界面服务器。包含一个最小网页服务器和内置的登录页面。",
      .version = "1.3.1",
      .args = {{.id = "port",
                .short_name = 'p',
                .long_name = "port",
                .value_name = "PORT",
                .help = "服务器监听端口",
                .default_value = "12801",
                .type = cli::ValueType::U16},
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
                .type = cli::ValueType::Path}},
  };
}

namespace {

// Passes a pointer into the optional, or null when it is empty, so it renders as Some("...") or
// None.
std::string optional_text(const std::optional<std::string>& value) {
  return debug_optional(value ? &*value : nullptr);
}

}  // namespace

Args Args::parse(int argc, char** argv) {
  // Only port is read through u16, matching its U16 type; page is declared as a Path but read here
  // as text like the other optional fields.
  const cli::Matches matches = cli::parse_or_exit(command_line(), argc, argv);
  return {
      .port = matches.u16("port"),
      .session_command = matches.value("session_command"),
      .launch_command = matches.value("launch_command"),
      .page = matches.value("page"),
  };
}

// With port 12801 and no other options this yields Args { port: 12801, session_command: None,
// launch_command: None, page: None }.
std::string Args::debug_text() const {
  return "Args { port: " + std::to_string(port) +
         ", session_command: " + optional_text(session_command) +
         ", launch_command: " + optional_text(launch_command) + ", page: " + optional_text(page) +
         " }";
}

}  // namespace lumora::greet
