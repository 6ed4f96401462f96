#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/cli.h"

namespace lumora::core {

// The parsed command line.
struct Args {
  std::uint16_t prot = 12800;
  std::optional<std::string> command;

  // Reads the process arguments; help, version and command-line errors end the process.
  static Args parse(int argc, char** argv);
};

// The command line that Args::parse reads.
cli::Command command_line();

// Args { prot: 12800, command: Some("…") }
std::string render(const Args& args);

}  // namespace lumora::core
