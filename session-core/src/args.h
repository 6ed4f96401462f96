#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumora::core {

// The parsed command line.
struct Args {
  std::uint16_t prot = 12800;
  std::optional<std::string> command;

  // Reads the process arguments; help, version and command-line errors end the process.
  static Args parse(int argc, char** argv);
};

// Args { prot: 12800, command: Some("…") }
std::string render(const Args& args);

}  // namespace lumora::core
