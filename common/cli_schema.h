#pragma once

// The command tree as the parser sees it: the declared arguments and subcommands plus the parser's
// own `-h`/`--help`, `-V`/`--version` and `help` subcommand.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace lumora::cli {

enum class Action {
  Set,      // an option or a positional: one value
  Append,   // a repeatable positional: every value it is given
  SetTrue,  // a flag
  Help,
  Version,
};

struct ArgSchema {
  Arg arg{};
  Action action = Action::Set;
  size_t index = 0;  // 1-based position of a positional, 0 otherwise

  bool positional() const { return index != 0; }
  bool takes_value() const { return action == Action::Set || action == Action::Append; }
};

struct CommandSchema {
  std::string name{};
  std::string about{};
  std::optional<std::string> version{};
  std::string usage_name{};  // what usage lines show: the program, then the subcommand path
  std::vector<ArgSchema> args{};
  std::vector<CommandSchema> subcommands{};
  bool help_when_empty = false;
  bool is_help_command = false;

  const ArgSchema* find_long(std::string_view name) const;
  const ArgSchema* find_short(char32_t letter) const;
  const ArgSchema* positional(size_t index) const;
  bool has_positionals() const { return positional(1) != nullptr; }
  const CommandSchema* find_subcommand(std::string_view name) const;
};

CommandSchema build_schema(const Command& command, const std::string& usage_name);

}  // namespace lumora::cli
