#pragma once

// How the parser writes arguments, usage lines, help screens and the version line.

#include <string>
#include <vector>

#include "cli_schema.h"
#include "cli_style.h"

namespace lumora::cli {

// How messages name an argument: "--prot <PROT>", "--local", "<PATH>", "[BASE_DIR]".
// `required` overrides whether a positional is written as required.
std::string arg_display(const ArgSchema& arg);
std::string arg_display(const ArgSchema& arg, bool required);

// "Usage: " and the command's usage line. With no `used` arguments this is the line the help
// shows; otherwise it names those arguments (and the required ones) instead of "[OPTIONS]".
StyledText usage_line(const CommandSchema& command, const std::vector<const ArgSchema*>& used,
                      bool colour);

// The help screen, ending with a line break.
std::string help_text(const CommandSchema& command, bool colour);

// "<name> <version>" and a line break.
std::string version_text(const CommandSchema& command);

}  // namespace lumora::cli
