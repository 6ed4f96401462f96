#pragma once

// Declarative command-line parser with its own help, version and error texts. Help and version
// go to standard output with status 0; errors, and the help a group shows when typed without a
// subcommand, go to standard error with status 2.
//
//   const cli::Command command{
//       .name = "lumora-core",
//       .about = "…",
//       .version = "0.3.0",
//       .args = {{.id = "prot", .short_name = 'p', .long_name = "prot", .value_name = "PROT",
//                 .help = "…", .default_value = "12800", .type = cli::ValueType::U16},
//                {.id = "command", .short_name = 'c', .long_name = "command",
//                 .value_name = "COMMAND", .help = "…"}},
//   };
//   const cli::Matches args = cli::parse_or_exit(command, argc, argv);
//   std::uint16_t prot = args.u16("prot");
//   std::optional<std::string> child = args.value("command");
//
// A group lists its subcommands (`.subcommands = {…}, .help_when_empty = true`); the parse then
// holds the chosen one in `subcommand()`, whose `name()` says which it is. Every field of `Arg`
// and `Command` has a default, so designated initializers may leave any of them out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumora::cli {

// How a value is read; a default text is read the same way as a typed value.
enum class ValueType {
  Text,  // must be valid UTF-8; may be empty
  Path,  // the bytes as given, not necessarily UTF-8; an empty word is refused
  U16,   // a decimal integer in 0..=65535
};

// One argument. Its form follows from the fields:
// - positional: neither `short_name` nor `long_name`;
// - option: a short and/or long name and a `value_name`; it takes exactly one value;
// - flag: a short and/or long name and no `value_name`; it takes no value.
// Options and flags may be given at most once.
struct Arg {
  std::string id{};
  char short_name = 0;
  std::string long_name{};
  std::string value_name{};
  std::string help{};
  std::optional<std::string> default_value{};
  ValueType type = ValueType::Text;
  bool required = false;    // positionals only
  bool repeatable = false;  // positionals only (the last one): takes every remaining word
};

// A command, a group or a leaf. `-h`/`--help` is added to every command, `-V`/`--version` where
// there is a version. A command with subcommands requires one and gets a last `help` subcommand.
struct Command {
  std::string name{};
  std::string about{};
  std::optional<std::string> version{};
  std::vector<Arg> args{};
  std::vector<Command> subcommands{};
  // Reached with no subcommand chosen and none of its arguments typed: its help goes to
  // standard error with status 2.
  bool help_when_empty = false;
};

// What a successful parse found for one command, with the chosen subcommand's own matches.
class Matches {
 public:
  const std::string& name() const { return name_; }
  // The chosen subcommand, or nullptr at a leaf.
  const Matches* subcommand() const { return subcommand_.empty() ? nullptr : &subcommand_[0]; }

  // True when the flag was given.
  bool flag(std::string_view id) const;
  // The typed value, else the default, else nothing. Paths come back as their raw bytes.
  std::optional<std::string> value(std::string_view id) const;
  // The value of a U16 argument that was typed or has a default (already checked by the parse).
  std::uint16_t u16(std::string_view id) const;

 private:
  friend class Parser;

  struct Entry {
    std::string id{};
    std::vector<std::string> values;  // empty for a flag
  };
  const Entry* find(std::string_view id) const;

  std::string name_;
  std::vector<Entry> entries_;       // typed arguments, then defaults
  std::vector<Matches> subcommand_;  // zero or one
};

enum class Stream { Stdout, Stderr };

// Help, version or an error: what to write where, and the status to exit with.
struct Exit {
  Stream stream;
  std::string text;
  int status;
};

using Outcome = std::variant<Matches, Exit>;

// Whether the text for each stream carries ANSI styles.
struct Colours {
  bool out = false;
  bool err = false;
};

// `argv[0]` names the program: usage lines show its file name when that is valid UTF-8, else the
// command's name; version lines always show the command's name.
Outcome parse(const Command& command, const std::vector<std::string>& argv, Colours colours = {});

// Colours for standard output and error: only on a terminal, unless CLICOLOR_FORCE (non-zero)
// forces them; NO_COLOR (non-empty), CLICOLOR=0 and TERM=dumb turn them off.
Colours colours_from_environment();

// parse() on the process arguments; help, version and errors are written (write failures
// ignored) and end the process with their status.
Matches parse_or_exit(const Command& command, int argc, char** argv);

}  // namespace lumora::cli
