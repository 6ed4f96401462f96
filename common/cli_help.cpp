/*
 * Renders usage lines, help pages and version lines for a CommandSchema as StyledText. arg_display
 * gives the short text of one argument, which the parser's error messages reuse. A usage line
 * holds the usage name, then "[OPTIONS]" when no used arguments are shown, then required and used
 * arguments, every positional by index, and "<COMMAND>" for a group. help_text adds the about text
 * and the Commands, Arguments and Options sections, each aligned in columns counted in code
 * points.
 */
#include "cli_help.h"

#include <algorithm>
#include <map>

#include "utf8.h"

namespace lumora::cli {

namespace {

// Help columns count code points.
size_t display_width(const std::string& text) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto decoded = utf8_decode_one(std::string_view(text).substr(i));
    // A byte that is not valid UTF-8 counts as one column, so the loop always moves forward.
    i += decoded ? decoded->length : 1;
    ++width;
  }
  return width;
}

std::string arg_switch(const ArgSchema& arg) {
  // The long name is preferred; a positional has neither name and shows only its suffix.
  if (!arg.arg.long_name.empty()) return "--" + arg.arg.long_name;
  if (arg.arg.short_name != 0) return std::string("-") + arg.arg.short_name;
  return "";
}

// What follows the switch: " <PROT>" for an option, the bracketed name of a positional.
std::string arg_suffix(const ArgSchema& arg, bool required) {
  if (!arg.takes_value()) return "";
  if (!arg.positional()) return " <" + arg.arg.value_name + ">";
  // A required positional FILE shows as "<FILE>", an optional one as "[FILE]", and a repeatable
  // optional one as "[FILE]...".
  std::string out = required ? "<" + arg.arg.value_name + ">" : "[" + arg.arg.value_name + "]";
  if (arg.action == Action::Append) out += "...";
  return out;
}

void append_arg(StyledText& out, const ArgSchema& arg, bool required) {
  out.styled(Style::Literal, arg_switch(arg)).plain(arg_suffix(arg, required));
}

bool needs_options_tag(const CommandSchema& command) {
  return std::any_of(command.args.begin(), command.args.end(), [](const ArgSchema& arg) {
    // Help and version do not count, so a command with only those shows no "[OPTIONS]" tag.
    return !arg.positional() && arg.action != Action::Help && arg.action != Action::Version;
  });
}

// The required arguments and `used` ones (options first, written as required), then every
// positional in order.
void append_usage_args(StyledText& out, const CommandSchema& command,
                       const std::vector<const ArgSchema*>& used) {
  std::vector<const ArgSchema*> named;
  for (const auto& arg : command.args) {
    if (arg.arg.required) named.push_back(&arg);
  }
  named.insert(named.end(), used.begin(), used.end());

  std::vector<const ArgSchema*> options;
  std::map<size_t, StyledText> positionals;
  for (const ArgSchema* arg : named) {
    if (arg->positional()) {
      StyledText text(out.colour());
      append_arg(text, *arg, true);
      // A used positional replaces the entry for the same index, and every such entry is drawn as
      // required.
      positionals.insert_or_assign(arg->index, std::move(text));
    } else if (std::find(options.begin(), options.end(), arg) == options.end()) {
      options.push_back(arg);
    }
  }
  // Positionals not yet listed are drawn as optional; because the map is keyed by index, they all
  // print in index order.
  for (const auto& arg : command.args) {
    if (!arg.positional() || positionals.count(arg.index)) continue;
    StyledText text(out.colour());
    append_arg(text, arg, false);
    positionals.emplace(arg.index, std::move(text));
  }
  for (const ArgSchema* option : options) append_arg(out.plain(" "), *option, true);
  for (const auto& [index, text] : positionals) out.plain(" ").append(text);
}

void append_usage(StyledText& out, const CommandSchema& command,
                  const std::vector<const ArgSchema*>& used) {
  out.styled(Style::Literal, command.usage_name);
  if (used.empty() && needs_options_tag(command)) out.plain(" [OPTIONS]");
  append_usage_args(out, command, used);
  if (!command.subcommands.empty()) out.plain(" <COMMAND>");
}

std::string spaces(size_t count) {
  return std::string(count, ' ');
}

std::string help_with_default(const ArgSchema& arg) {
  std::string text = arg.arg.help;
  if (arg.takes_value() && arg.arg.default_value) {
    if (!text.empty()) text += " ";
    text += "[default: " + *arg.arg.default_value + "]";
  }
  return text;
}

// Entries of one section: the help texts start two columns after the widest entry. Options keep
// a four-column slot for "-x, " so that long-only options line up with the others.
void append_positionals(StyledText& out, const std::vector<const ArgSchema*>& args) {
  // With entries "<FILE>" (6 columns) and "[N]" (3), longest is 6; "[N]" gets 6+2-3 = 5 spaces, so
  // both help texts start at the same column.
  size_t longest = 2;
  for (const ArgSchema* arg : args) longest = std::max(longest, display_width(arg_display(*arg)));
  for (const ArgSchema* arg : args) {
    const std::string entry = arg_display(*arg);
    out.plain("\n  ").plain(entry);
    out.plain(spaces(longest + 2 - display_width(entry))).plain(help_with_default(*arg));
  }
}

void append_options(StyledText& out, const std::vector<const ArgSchema*>& args) {
  size_t longest = 2;
  for (const ArgSchema* arg : args) {
    // A short-only flag is left out of the width: its "-x" needs no more room than the four-column
    // slot gives.
    if (arg->takes_value() || !arg->arg.long_name.empty() || arg->arg.short_name == 0) {
      longest = std::max(longest, display_width(arg_display(*arg)));
    }
  }
  for (const ArgSchema* arg : args) {
    out.plain("\n  ");
    if (arg->arg.short_name != 0) {
      out.styled(Style::Literal, std::string("-") + arg->arg.short_name);
      if (!arg->arg.long_name.empty()) out.plain(", ");
    } else {
      out.plain("    ");
    }
    if (!arg->arg.long_name.empty()) out.styled(Style::Literal, "--" + arg->arg.long_name);
    out.plain(arg_suffix(*arg, false));
    const size_t padding = arg->arg.long_name.empty() ? 6 : 2;
    // Every help text lands at longest+6 columns past the indent. With longest 10, "-x" gets 14
    // spaces and "-x, --long" gets 2 after its 4+10 columns.
    out.plain(spaces(longest + padding - display_width(arg_display(*arg))));
    out.plain(help_with_default(*arg));
  }
}

void append_subcommands(StyledText& out, const std::vector<CommandSchema>& subcommands) {
  size_t longest = 2;
  for (const auto& subcommand : subcommands) {
    longest = std::max(longest, display_width(subcommand.name));
  }
  for (const auto& subcommand : subcommands) {
    out.plain("\n  ").styled(Style::Literal, subcommand.name);
    // Subcommand names are padded the same way as positionals, to two columns past the widest
    // name.
    out.plain(spaces(longest + 2 - display_width(subcommand.name))).plain(subcommand.about);
  }
}

}  // namespace

std::string arg_display(const ArgSchema& arg, bool required) {
  return arg_switch(arg) + arg_suffix(arg, required);
}

std::string arg_display(const ArgSchema& arg) {
  return arg_display(arg, arg.arg.required);
}

StyledText usage_line(const CommandSchema& command, const std::vector<const ArgSchema*>& used,
                      bool colour) {
  StyledText out(colour);
  out.styled(Style::Header, "Usage:").plain(" ");
  append_usage(out, command, used);
  return out;
}

std::string help_text(const CommandSchema& command, bool colour) {
  StyledText out(colour);
  if (!command.about.empty()) out.plain(command.about).plain("\n\n");
  out.append(usage_line(command, {}, colour));

  std::vector<const ArgSchema*> positionals, options;
  for (const auto& arg : command.args) (arg.positional() ? positionals : options).push_back(&arg);
  const auto section = [&](std::string_view heading) {
    out.plain("\n\n").styled(Style::Header, heading);
  };
  if (!command.subcommands.empty()) {
    section("Commands:");
    append_subcommands(out, command.subcommands);
  }
  if (!positionals.empty()) {
    section("Arguments:");
    append_positionals(out, positionals);
  }
  if (!options.empty()) {
    section("Options:");
    append_options(out, options);
  }
  // Entries with empty help leave padding at the end, so trailing spaces and newlines are stripped
  // and exactly one newline is added.
  std::string text = out.text();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text + "\n";
}

std::string version_text(const CommandSchema& command) {
  // Uses the command's name, not the program name from argv[0]; without a version, the name is
  // followed by a lone space.
  return command.name + " " + command.version.value_or("") + "\n";
}

}  // namespace lumora::cli
