/*
 * Declares the program's command line, with an unsigned 16-bit "prot" option that defaults to
 * 12800 and an optional "command" option, and parses the process arguments into Args. Help,
 * version and parse errors are handled inside cli::parse_or_exit. render formats Args in a debug
 * style.
 */
#include "args.h"

#include "common/cli.h"
#include "common/debug_text.h"

namespace lumora::core {

cli::Command command_line() {
  return cli::Command{
      .name = "lumora-core",
      .about = "构建以浏览器为核心的 Linux 发行版的核心框架",
      .version = "0.3.0",
      .args = {{.id = "prot",
                .short_name = 'p',
                .long_name = "prot",
                .value_name = "PROT",
                .help = "服务监听端口",
                .default_value = "12800",
                .type = cli::ValueType::U16},
               {.id = "command",
                .short_name = 'c',
                .long_name = "command",
                .value_name = "COMMAND",
                .help = "启动子进程命令"}},
  };
}

Args Args::parse(int argc, char** argv) {
  const cli::Matches matches = cli::parse_or_exit(command_line(), argc, argv);
  // Because "prot" has a default value, u16 still yields 12800 when the option is not given.
  return Args{.prot = matches.u16("prot"), .command = matches.value("command")};
}

std::string render(const Args& args) {
  // debug_optional receives a null pointer when no command was given.
  return "Args { prot: " + std::to_string(args.prot) +
         ", command: " + debug_optional(args.command ? &*args.command : nullptr) + " }";
}

}  // namespace lumora::core
