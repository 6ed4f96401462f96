/*
 * Turns a declared Command tree into the CommandSchema the parser works on, and answers the
 * lookups the parser makes on it. build_schema walks each command once: it numbers the
 * positionals, chooses each argument's action and appends the parser's own help and version
 * arguments. It then recurses into the subcommands with a longer usage name, and adds a help
 * subcommand when there are any. The lookups scan args or subcommands in order and return a
 * pointer into the schema, or null when nothing matches.
 */
#include "cli_schema.h"

namespace lumora::cli {

namespace {

// The help subcommand has one repeatable positional that collects every name after it, and is
// marked so the parser can tell it from declared subcommands.
CommandSchema help_command(const std::string& usage_name) {
  CommandSchema help{
      .name = "help",
      .about = "Print this message or the help of the given subcommand(s)",
      .usage_name = usage_name,
      .is_help_command = true,
  };
  help.args.push_back({.arg = {.id = "subcommand",
                               .value_name = "COMMAND",
                               .help = "Print help for the subcommand(s)",
                               .repeatable = true},
                       .action = Action::Append,
                       .index = 1});
  return help;
}

}  // namespace

const ArgSchema* CommandSchema::find_long(std::string_view long_name) const {
  for (const auto& schema : args) {
    // Entries without a long name are skipped, so an empty query never matches a positional; the
    // first match wins.
    if (!schema.arg.long_name.empty() && schema.arg.long_name == long_name) return &schema;
  }
  return nullptr;
}

const ArgSchema* CommandSchema::find_short(char32_t letter) const {
  for (const auto& schema : args) {
    // The cast keeps the stored letter in 0..255 before comparing it with the code point, so a
    // letter above 255 matches nothing.
    if (schema.arg.short_name != 0 && static_cast<unsigned char>(schema.arg.short_name) == letter) {
      return &schema;
    }
  }
  return nullptr;
}

const ArgSchema* CommandSchema::positional(size_t position) const {
  for (const auto& schema : args) {
    if (schema.index == position) return &schema;
  }
  return nullptr;
}

const CommandSchema* CommandSchema::find_subcommand(std::string_view subcommand_name) const {
  for (const auto& subcommand : subcommands) {
    if (subcommand.name == subcommand_name) return &subcommand;
  }
  return nullptr;
}

CommandSchema build_schema(const Command& command, const std::string& usage_name) {
  CommandSchema schema{
      .name = command.name,
      .about = command.about,
      .version = command.version,
      .usage_name = usage_name,
      .help_when_empty = command.help_when_empty,
  };
  size_t positionals = 0;
  for (const Arg& arg : command.args) {
    ArgSchema arg_schema{.arg = arg};
    if (arg.short_name == 0 && arg.long_name.empty()) {
      // An argument with neither name is positional, and positions count from 1 in declaration
      // order: FILE, --verbose, DIR get 1, 0 and 2.
      arg_schema.index = ++positionals;
      arg_schema.action = arg.repeatable ? Action::Append : Action::Set;
    } else if (arg.value_name.empty()) {
      // A named argument without a value name is a flag; one with a value name keeps Set and
      // becomes an option.
      arg_schema.action = Action::SetTrue;
    }
    schema.args.push_back(std::move(arg_schema));
  }
  // Added after the declared arguments, so find_long or find_short returns a declared "help" or
  // 'h' first.
  schema.args.push_back(
      {.arg = {.id = "help", .short_name = 'h', .long_name = "help", .help = "Print help"},
       .action = Action::Help});
  if (command.version) {
    schema.args.push_back({.arg = {.id = "version",
                                   .short_name = 'V',
                                   .long_name = "version",
                                   .help = "Print version"},
                           .action = Action::Version});
  }
  for (const Command& subcommand : command.subcommands) {
    // Usage names grow along the path: "prog" gives "prog sub" to a subcommand named sub.
    schema.subcommands.push_back(build_schema(subcommand, usage_name + " " + subcommand.name));
  }
  // Only commands with subcommands get the help subcommand, placed after the declared ones.
  if (!command.subcommands.empty())
    schema.subcommands.push_back(help_command(usage_name + " help"));
  return schema;
}

}  // namespace lumora::cli
