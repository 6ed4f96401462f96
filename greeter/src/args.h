#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/cli.h"

namespace lumora::greet {

// The parsed command line.
struct Args {
  std::uint16_t port = 12801;
  std::optional<std::string> session_command;
  std::optional<std::string> launch_command;
  std::optional<std::string> page;

  // Prints help, version or the command-line error and exits (0 or 2) where the
  // command line asks for that.
  static Args parse(int argc, char** argv);

  // Args { port: 12801, session_command: None, launch_command: None, page: None }
  std::string debug_text() const;
};

// The command line that Args::parse reads.
cli::Command command_line();

}  // namespace lumora::greet
