/*
 * Builds the CommandSpec tree the parser reads from a declared Command, and provides the lookups
 * on it. build_spec copies each command's name, about, version and usage name, and sorts its
 * arguments into positionals, flags and options. It adds -h/--help, and -V/--version when there is
 * a version, then builds every subcommand the same way and appends a help subcommand when any
 * exist. Lookups are linear scans that return the first match as a pointer into the spec, or null.
 */
#include "cli_spec.h"

namespace lumora::cli {

namespace {

// Gives a command with subcommands its help subcommand: a single Append positional at index 1 that
// collects every subcommand name that follows.
CommandSpec help_command(const std::string& usage_name) {
  CommandSpec help{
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

const ArgSpec* CommandSpec::find_long(std::string_view long_name) const {
  for (const auto& spec : args) {
    // An empty long name is passed over, so find_long("") finds nothing even though positionals
    // have no long name.
    if (!spec.arg.long_name.empty() && spec.arg.long_name == long_name) return &spec;
  }
  return nullptr;
}

const ArgSpec* CommandSpec::find_short(char32_t letter) const {
  for (const auto& spec : args) {
    // Short names are compared as bytes widened to the code point type, so a code point above 255
    // never matches.
    if (spec.arg.short_name != 0 && static_cast<unsigned char>(spec.arg.short_name) == letter) {
      return &spec;
    }
  }
  return nullptr;
}

const ArgSpec* CommandSpec::positional(size_t position) const {
  for (const auto& spec : args) {
    if (spec.index == position) return &spec;
  }
  return nullptr;
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view subcommand_name) const {
  for (const auto& subcommand : subcommands) {
    if (subcommand.name == subcommand_name) return &subcommand;
  }
  return nullptr;
}

CommandSpec build_spec(const Command& command, const std::string& usage_name) {
  CommandSpec spec{
      .name = command.name,
      .about = command.about,
      .version = command.version,
      .usage_name = usage_name,
      .help_when_empty = command.help_when_empty,
  };
  size_t positionals = 0;
  for (const Arg& arg : command.args) {
    ArgSpec arg_spec{.arg = arg};
    if (arg.short_name == 0 && arg.long_name.empty()) {
      // The argument becomes the next positional; repeatable ones append every value they are
      // given, others set one.
      arg_spec.index = ++positionals;
      arg_spec.action = arg.repeatable ? Action::Append : Action::Set;
    } else if (arg.value_name.empty()) {
      // Named but with no value name, so it is a flag.
      arg_spec.action = Action::SetTrue;
    }
    spec.args.push_back(std::move(arg_spec));
  }
  // The generated help argument comes after every declared one, so lookups meet a declared name
  // first.
  spec.args.push_back(
      {.arg = {.id = "help", .short_name = 'h', .long_name = "help", .help = "Print help"},
       .action = Action::Help});
  if (command.version) {
    spec.args.push_back({.arg = {.id = "version",
                                 .short_name = 'V',
                                 .long_name = "version",
                                 .help = "Print version"},
                         .action = Action::Version});
  }
  for (const Command& subcommand : command.subcommands) {
    spec.subcommands.push_back(build_spec(subcommand, usage_name + " " + subcommand.name));
  }
  // Appended after the declared subcommands, so find_subcommand("help") returns a declared help
  // first.
  if (!command.subcommands.empty()) spec.subcommands.push_back(help_command(usage_name + " help"));
  return spec;
}

}  // namespace lumora::cli
