/*
 * Parses a command line against a schema built from a Command and returns either the matches or an
 * Exit that carries help, version or error text. parse takes the program name from argv[0], builds
 * the schema and starts a Parser at word 1. Each Parser handles one command's words. When it meets
 * a subcommand name, it runs a nested Parser from the next word of the same vector and places that
 * parser's Matches under its own. Errors are assembled with ErrorReport and usage_line. Matches
 * then answers lookups by argument id.
 */
#include "cli.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "cli_errors.h"
#include "cli_help.h"
#include "cli_schema.h"
#include "cli_value.h"
#include "similarity.h"
#include "utf8.h"

namespace lumora::cli {

namespace {

// The program's name from argv[0]: the last component of the path once empty and "." components
// are dropped ("a/b/." gives "b"); none when nothing is left ("", "/", ".") or it is "..".
std::optional<std::string> file_name(std::string_view path) {
  // Holds the latest component that is neither empty nor ".", so a trailing slash or "." does not
  // hide the name before it.
  std::optional<std::string_view> last;
  size_t start = 0;
  // The loop uses `<=` so that the text after the last slash is also visited. For "a/b/." the
  // components are "a", "b" and "."; last ends as "b", and start becomes 6 and stops the loop. For
  // "", the only component is empty and nothing is kept.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

void add_similar_tip(ErrorReport& report, std::string_view kind,
                     const std::vector<std::string>& names) {
  // The wording is singular for one name and plural otherwise; each name is quoted and styled as a
  // literal, and names are joined by commas.
  StyledText& tip = report.add_tip();
  if (names.size() == 1) {
    tip.plain("a similar ").plain(kind).plain(" exists: ");
  } else {
    tip.plain("some similar ").plain(kind).plain("s exist: ");
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) tip.plain(", ");
    tip.plain("'").styled(Style::Literal, names[i]).plain("'");
  }
}

// Suggests "-- WORD" because after "--" every word is taken as positional, even one that starts
// with a dash.
void add_double_dash_tip(ErrorReport& report, std::string_view shown) {
  report.add_tip()
      .plain("to pass '")
      .styled(Style::Invalid, shown)
      .plain("' as a value, use '")
      .styled(Style::Valid, "-- " + std::string(shown))
      .plain("'");
}

}  // namespace

// One command's words: options, flags and positionals up to the chosen subcommand, which gets a
// parser of its own. Of several errors the first met is reported, in this order: the words
// left to right, where an unknown option, a flag given a value or a word with no place ends the
// parse at once but an argument's values wait to be checked (see Pending); then the chosen
// subcommand's words; then the values of this command's last argument, the defaults, and last
// whatever is missing (a subcommand, then the required arguments).
class Parser {
 public:
  // cursor is the index of the first word this command owns. The schema and the words are held by
  // reference and must outlive the parser.
  Parser(const CommandSchema& command, const std::vector<std::string>& words, size_t cursor,
         Colours colours)
      : command_(command), words_(words), cursor_(cursor), colours_(colours) {}

  Outcome run();

 private:
  // Whether the next word is the value of an option or the next word of a repeatable positional.
  enum class State { ValuesDone, Option, Positional };
  // Words are collected for an argument and checked (their type, a second use of the argument)
  // only when the next argument starts or the words end; that decides which of two errors is
  // reported.
  struct Pending {
    const ArgSchema* arg;
    std::vector<std::string> values;
  };
  // One entry per argument given or defaulted. The order of matched_ becomes the order of the
  // Matches entries.
  struct Matched {
    const ArgSchema* arg;
    bool typed;  // from the command line, not a default
    std::vector<std::string> values;
  };
  using Step = std::optional<Exit>;  // an Exit ends the parse

  Step parse_long(std::string_view word);
  Step parse_short(std::string_view word);
  Step take_option_value(const ArgSchema& arg, std::optional<std::string> attached);
  Step react(const ArgSchema& arg, std::vector<std::string> values, bool typed);
  Step resolve_pending();
  Step add_defaults();
  Step validate(bool subcommand_chosen);
  Step missing_required();

  Exit help_subcommand();
  Exit unknown_long(const std::string& name);
  Exit unknown_short(const std::string& shown);
  Exit unknown_word(const std::string& word);
  Exit flag_with_value(const ArgSchema& flag, std::string_view value,
                       const std::vector<const ArgSchema*>& used);
  Exit value_error(const ArgSchema& arg, const ValueRefusal& refusal);
  Exit missing_subcommand();

  Matched* find_matched(const ArgSchema& arg);
  std::vector<const ArgSchema*> typed_args() const;
  StyledText usage(const std::vector<const ArgSchema*>& used) const {
    return usage_line(command_, used, colours_.err);
  }
  Matches matches(std::optional<Matches> subcommand) const;

  const CommandSchema& command_;
  const std::vector<std::string>& words_;
  size_t cursor_;
  Colours colours_;
  State state_ = State::ValuesDone;
  // The index passed to command_.positional starts at 1. A repeatable positional keeps it fixed so
  // that every later plain word lands in the same argument.
  size_t position_ = 1;    // the positional the next plain word fills
  bool trailing_ = false;  // after "--": every word is positional
  std::optional<Pending> pending_;
  std::vector<Matched> matched_;
};

Outcome Parser::run() {
  const CommandSchema* chosen = nullptr;
  while (cursor_ < words_.size()) {
    const std::string& word = words_[cursor_++];
    if (!trailing_) {
      // A subcommand name is recognised only before "--" and while nothing is collecting words. So
      // after "--out", the word "build" becomes the option's value even if a subcommand is called
      // build.
      if (state_ == State::ValuesDone) {
        if (const CommandSchema* subcommand = command_.find_subcommand(word)) {
          // The help subcommand reads the remaining words itself, and the parse ends with its
          // text.
          if (subcommand->is_help_command) return help_subcommand();
          chosen = subcommand;
          // The remaining words belong to the subcommand, whose Parser runs after this loop.
          break;
        }
      }
      if (word == "--") {
        trailing_ = true;
        continue;
      }
      if (word.starts_with("--")) {
        if (auto exit = parse_long(word)) return std::move(*exit);
        continue;
      }
      // A lone "-" is not an option and falls through as a plain word.
      if (word.size() > 1 && word[0] == '-') {
        if (auto exit = parse_short(word)) return std::move(*exit);
        continue;
      }
      // Only a word that does not start with '-' can be an option's separate value. In "--out -x",
      // the word "-x" is parsed as a short option, which resolves the pending --out with no value.
      if (state_ == State::Option) {
        pending_->values.push_back(word);
        state_ = State::ValuesDone;
        continue;
      }
    }
    const ArgSchema* arg = command_.positional(position_);
    // No positional is left for the word. The pending argument is settled, but its error is
    // dropped so that the stray word is the one reported.
    if (arg == nullptr) {
      (void)resolve_pending();
      return unknown_word(word);
    }
    // Further words for the same repeatable positional join its Pending. Any other positional
    // first settles the previous pending argument and starts a new one.
    if (!(pending_ && pending_->arg == arg && arg->action == Action::Append)) {
      if (auto exit = resolve_pending()) return std::move(*exit);
      pending_ = Pending{arg, {}};
    }
    pending_->values.push_back(word);
    if (arg->action == Action::Append) {
      state_ = State::Positional;
    } else {
      ++position_;
      state_ = State::ValuesDone;
    }
  }

  std::optional<Matches> subcommand;
  if (chosen != nullptr) {
    // It shares words_ and starts at cursor_, the word after the subcommand name. Any Exit it
    // returns ends this parse before this command's pending values, defaults or required arguments
    // are checked.
    Outcome outcome = Parser(*chosen, words_, cursor_, colours_).run();
    if (auto* exit = std::get_if<Exit>(&outcome)) return std::move(*exit);
    subcommand = std::move(std::get<Matches>(outcome));
  }
  // The last argument's values are checked here, because no later argument start came along to
  // trigger the check.
  if (auto exit = resolve_pending()) return std::move(*exit);
  if (auto exit = add_defaults()) return std::move(*exit);
  if (auto exit = validate(chosen != nullptr)) return std::move(*exit);
  return matches(std::move(subcommand));
}

Parser::Step Parser::parse_long(std::string_view word) {
  // A new option ends any wait for an option value and any collection by a repeatable positional.
  state_ = State::ValuesDone;
  const std::string_view body = word.substr(2);
  const size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  std::optional<std::string> value;
  // "--port=80" gives name "port" and value "80"; "--port=" gives an attached empty value;
  // "--port" gives no value, so the next word is awaited.
  if (equals != std::string_view::npos) value = std::string(body.substr(equals + 1));

  // A name that is not valid UTF-8 is not looked up; it is reported through utf8_lossy.
  const ArgSchema* arg = is_valid_utf8(name) ? command_.find_long(name) : nullptr;
  if (arg == nullptr) {
    (void)resolve_pending();
    return unknown_long(utf8_lossy(name));
  }
  if (arg->takes_value()) return take_option_value(*arg, std::move(value));
  // For a flag given a value, the usage line lists the typed arguments that are not required,
  // followed by the flag itself.
  if (value) {
    std::vector<const ArgSchema*> used;
    for (const ArgSchema* typed : typed_args()) {
      if (!typed->arg.required) used.push_back(typed);
    }
    used.push_back(arg);
    (void)resolve_pending();
    return flag_with_value(*arg, utf8_lossy(*value), used);
  }
  return react(*arg, {}, true);
}

// Letters are decoded one code point at a time, so a multi-byte short name is matched whole. Flags
// are applied in order until an option letter takes the rest of the word: "-vp80" sets v, then
// gives "80" to p.
Parser::Step Parser::parse_short(std::string_view word) {
  state_ = State::ValuesDone;
  const std::string_view letters = word.substr(1);
  size_t i = 0;
  while (i < letters.size()) {
    const auto decoded = utf8_decode_one(letters.substr(i));
    // On bytes that are not valid UTF-8, the remaining bytes from that point on are shown in the
    // error.
    if (!decoded) {
      (void)resolve_pending();
      std::string shown = "-";
      shown += utf8_lossy(letters.substr(i));
      return unknown_short(shown);
    }
    i += decoded->length;
    const ArgSchema* arg = command_.find_short(decoded->code_point);
    if (arg == nullptr) {
      (void)resolve_pending();
      std::string shown = "-";
      utf8_append(shown, decoded->code_point);
      return unknown_short(shown);
    }
    if (!arg->takes_value()) {
      if (auto exit = react(*arg, {}, true)) return exit;
      continue;
    }
    // The rest of the word is the value; "-p=80" means "-p 80".
    std::optional<std::string> value;
    if (i < letters.size()) {
      std::string_view attached = letters.substr(i);
      if (attached.front() == '=') attached.remove_prefix(1);
      value = std::string(attached);
    }
    // An option always ends the word. With nothing after its letter ("-p"), its value comes from
    // the next word.
    return take_option_value(*arg, std::move(value));
  }
  return std::nullopt;
}

Parser::Step Parser::take_option_value(const ArgSchema& arg, std::optional<std::string> attached) {
  // An attached value, even an empty one, is recorded at once. Otherwise the option becomes the
  // pending argument, and the next plain word fills it.
  if (attached) return react(arg, {std::move(*attached)}, true);
  if (auto exit = resolve_pending()) return exit;
  pending_ = Pending{&arg, {}};
  state_ = State::Option;
  return std::nullopt;
}

Parser::Step Parser::react(const ArgSchema& arg, std::vector<std::string> values, bool typed) {
  // Settling the previous pending argument first makes its error win over anything about this
  // argument, which keeps errors in left-to-right order.
  if (auto exit = resolve_pending()) return exit;
  // A typed Set argument with no value means an option whose awaited word never came, for example
  // "--out" as the last word.
  if (typed && arg.action == Action::Set && values.empty()) {
    return value_error(arg, ValueRefusal{ValueRefusal::Kind::Empty, "", ""});
  }
  switch (arg.action) {
    // Help and version end the parse at once with status 0. Nothing is recorded, so later words
    // are never looked at.
    case Action::Help: return Exit{Stream::Stdout, help_text(command_, colours_.out), 0};
    case Action::Version: return Exit{Stream::Stdout, version_text(command_), 0};
    case Action::Set:
    case Action::SetTrue:
      // A second use is refused. add_defaults only adds arguments that are not yet matched, so a
      // default never causes this error.
      if (find_matched(arg) != nullptr) {
        ErrorReport report(colours_.err);
        report.message()
            .plain("the argument '")
            .styled(Style::Invalid, arg_display(arg))
            .plain("' cannot be used multiple times");
        report.set_usage(usage({}));
        return report.finish();
      }
      matched_.push_back({&arg, typed, {}});
      break;
    case Action::Append:
      // Append arguments keep one entry and collect the values of every use in it.
      if (find_matched(arg) == nullptr) matched_.push_back({&arg, typed, {}});
      break;
  }
  // Each case that reaches this point has just made sure an entry exists.
  Matched& matched = *find_matched(arg);
  for (auto& value : values) {
    // Each value is checked against the argument's type. The first refusal ends the parse, and
    // values before it stay stored in the entry.
    if (auto refusal = check_value(arg.arg.type, value)) return value_error(arg, *refusal);
    matched.values.push_back(std::move(value));
  }
  return std::nullopt;
}

Parser::Step Parser::resolve_pending() {
  if (!pending_) return std::nullopt;
  Pending pending = std::move(*pending_);
  // pending_ is cleared before calling react, because react calls resolve_pending itself and would
  // otherwise handle the same Pending again.
  pending_.reset();
  return react(*pending.arg, std::move(pending.values), true);
}

Parser::Step Parser::add_defaults() {
  for (const auto& arg : command_.args) {
    // Only value-taking arguments that are not yet matched get their default. A default is
    // recorded as untyped, so it counts neither for required checks nor for help_when_empty, and
    // it passes the same type check as a typed value.
    if (arg.takes_value() && arg.arg.default_value && find_matched(arg) == nullptr) {
      if (auto exit = react(arg, {*arg.arg.default_value}, false)) return exit;
    }
  }
  return std::nullopt;
}

Parser::Step Parser::validate(bool subcommand_chosen) {
  // Defaults do not count as typed, so a group whose arguments all have defaults still shows its
  // help here.
  if (!subcommand_chosen && command_.help_when_empty && typed_args().empty()) {
    return Exit{Stream::Stderr, help_text(command_, colours_.err), 2};
  }
  if (!subcommand_chosen && !command_.subcommands.empty()) return missing_subcommand();
  return missing_required();
}

Parser::Step Parser::missing_required() {
  // A required argument counts as given only when typed; a default does not satisfy it.
  const auto is_typed = [this](const ArgSchema& arg) {
    const Matched* matched = find_matched(arg);
    return matched != nullptr && matched->typed;
  };
  std::vector<const ArgSchema*> missing;
  size_t highest = 0;
  for (const auto& arg : command_.args) {
    if (arg.arg.required && !is_typed(arg)) {
      missing.push_back(&arg);
      // highest is the largest index among the missing arguments. It limits which untyped
      // positionals are added below.
      highest = std::max(highest, arg.index);
    }
  }
  if (missing.empty()) return std::nullopt;
  // Every positional before the last missing one that was not typed is listed too, an optional
  // one included, so the list reads like a usage line up to that point.
  for (const auto& arg : command_.args) {
    if (arg.positional() && arg.index < highest && !is_typed(arg) &&
        std::find(missing.begin(), missing.end(), &arg) == missing.end()) {
      // With positionals 1 [A] and 2 <B> both absent, B is missing and highest is 2, so A is
      // added. The map below then lists A before B.
      missing.push_back(&arg);
    }
  }

  std::vector<std::string> options;
  std::map<size_t, std::string> positionals;
  for (const ArgSchema* arg : missing) {
    if (arg->positional()) {
      positionals[arg->index] = arg_display(*arg, true);
    } else if (std::find(options.begin(), options.end(), arg_display(*arg)) == options.end()) {
      options.push_back(arg_display(*arg));
    }
  }
  ErrorReport report(colours_.err);
  report.message().plain("the following required arguments were not provided:");
  for (const auto& option : options) report.message().plain("\n  ").styled(Style::Valid, option);
  for (const auto& [index, positional] : positionals) {
    report.message().plain("\n  ").styled(Style::Valid, positional);
  }
  // The usage line shows what was typed plus what is missing.
  std::vector<const ArgSchema*> used = typed_args();
  used.insert(used.end(), missing.begin(), missing.end());
  report.set_usage(usage(used));
  return report.finish();
}

// Reads the remaining words as a path of subcommands from this command; "help build run" shows the
// help of build's run. An unknown word is reported with the usage of the last command reached.
Exit Parser::help_subcommand() {
  const CommandSchema* target = &command_;
  while (cursor_ < words_.size()) {
    const std::string& word = words_[cursor_++];
    const CommandSchema* next = target->find_subcommand(word);
    if (next == nullptr) {
      ErrorReport report(colours_.err);
      report.message()
          .plain("unrecognized subcommand '")
          .styled(Style::Invalid, utf8_lossy(word))
          .plain("'");
      report.set_usage(usage_line(*target, {}, colours_.err));
      return report.finish();
    }
    target = next;
  }
  return Exit{Stream::Stdout, help_text(*target, colours_.out), 0};
}

Exit Parser::unknown_long(const std::string& name) {
  std::vector<std::string> longs;
  for (const auto& arg : command_.args) {
    if (!arg.arg.long_name.empty()) longs.push_back(arg.arg.long_name);
  }
  std::vector<std::string> candidates = similar_names(name, longs);
  std::optional<std::string> similar_arg;
  std::optional<std::string> subcommand_tip;  // "'<subcommand> --<long>' exists"
  if (!candidates.empty()) {
    // similar_names decides the candidates; only the last one it returns is offered.
    similar_arg = candidates.back();
  } else {
    // A long of a subcommand named later on the command line.
    size_t nearest = words_.size();
    // Only if no long name of this command is similar, each subcommand with a similar long name is
    // tried. The one named earliest after the unknown option supplies the tip.
    for (const auto& subcommand : command_.subcommands) {
      std::vector<std::string> sub_longs;
      for (const auto& arg : subcommand.args) {
        if (!arg.arg.long_name.empty()) sub_longs.push_back(arg.arg.long_name);
      }
      const auto sub_candidates = similar_names(name, sub_longs);
      if (sub_candidates.empty()) continue;
      // Only the words after the unknown option are searched, since an earlier subcommand name
      // would already have been chosen.
      const auto named = std::find(words_.begin() + cursor_, words_.end(), subcommand.name);
      const size_t at = named - words_.begin();
      if (named != words_.end() && at < nearest) {
        nearest = at;
        subcommand_tip = subcommand.name + " --" + sub_candidates.back();
      }
    }
  }

  const std::string shown = "--" + name;
  ErrorReport report(colours_.err);
  report.message().plain("unexpected argument '").styled(Style::Invalid, shown).plain("' found");
  // At most one tip is given: a similar argument, else a subcommand's option, else the "--" hint
  // when the command takes positionals.
  if (similar_arg) {
    add_similar_tip(report, "argument", {"--" + *similar_arg});
  } else if (subcommand_tip) {
    report.add_tip().plain("'").styled(Style::Valid, *subcommand_tip).plain("' exists");
  } else if (!trailing_ && command_.has_positionals()) {
    add_double_dash_tip(report, shown);
  }
  report.set_usage(usage(typed_args()));
  return report.finish();
}

Exit Parser::unknown_short(const std::string& shown) {
  ErrorReport report(colours_.err);
  report.message().plain("unexpected argument '").styled(Style::Invalid, shown).plain("' found");
  if (command_.has_positionals()) add_double_dash_tip(report, shown);
  report.set_usage(usage({}));
  return report.finish();
}

Exit Parser::unknown_word(const std::string& word) {
  const std::string shown = utf8_lossy(word);
  ErrorReport report(colours_.err);
  // The word names a subcommand but came after "--", so the tip points at the "--" as the cause.
  if (trailing_ && command_.find_subcommand(word) != nullptr) {
    report.message().plain("unexpected argument '").styled(Style::Invalid, "--").plain("' found");
    report.add_tip()
        .plain("subcommand '")
        .styled(Style::Valid, shown)
        .plain("' exists; to use it, remove the '")
        .styled(Style::Invalid, "--")
        .plain("' before it");
    report.set_usage(usage({}));
    return report.finish();
  }
  std::vector<std::string> names;
  for (const auto& subcommand : command_.subcommands) names.push_back(subcommand.name);
  const auto candidates = similar_names(shown, names);
  // A word is called an unrecognized subcommand when a subcommand name is similar, or when the
  // command has subcommands but no positionals, so that a plain word could only be a subcommand.
  if (!candidates.empty() || (!names.empty() && !command_.has_positionals())) {
    report.message().plain("unrecognized subcommand '").styled(Style::Invalid, shown).plain("'");
    if (!candidates.empty()) add_similar_tip(report, "subcommand", candidates);
  } else {
    report.message().plain("unexpected argument '").styled(Style::Invalid, shown).plain("' found");
  }
  report.set_usage(usage({}));
  return report.finish();
}

Exit Parser::flag_with_value(const ArgSchema& flag, std::string_view value,
                             const std::vector<const ArgSchema*>& used) {
  ErrorReport report(colours_.err);
  report.message()
      .plain("unexpected value '")
      .styled(Style::Invalid, value)
      .plain("' for '")
      .styled(Style::Literal, arg_display(flag))
      .plain("' found; no more were expected");
  report.set_usage(usage(used));
  return report.finish();
}

Exit Parser::value_error(const ArgSchema& arg, const ValueRefusal& refusal) {
  ErrorReport report(colours_.err);
  switch (refusal.kind) {
    case ValueRefusal::Kind::Empty:
      report.message()
          .plain("a value is required for '")
          .styled(Style::Literal, arg_display(arg))
          .plain("' but none was supplied");
      break;
    case ValueRefusal::Kind::InvalidUtf8:
      report.message().plain("invalid UTF-8 was detected in one or more arguments");
      // Only this kind of error carries a usage line.
      report.set_usage(usage({}));
      break;
    case ValueRefusal::Kind::Invalid:
      report.message()
          .plain("invalid value '")
          .styled(Style::Invalid, refusal.shown)
          .plain("' for '")
          .styled(Style::Literal, arg_display(arg))
          .plain("': ")
          .plain(refusal.reason);
      break;
  }
  return report.finish();
}

Exit Parser::missing_subcommand() {
  ErrorReport report(colours_.err);
  report.message()
      .plain("'")
      .styled(Style::Invalid, command_.usage_name)
      .plain("' requires a subcommand but one was not provided\n  [subcommands: ");
  // Subcommands are listed in schema order, which includes the help subcommand the schema adds.
  for (size_t i = 0; i < command_.subcommands.size(); ++i) {
    if (i != 0) report.message().plain(", ");
    report.message().styled(Style::Valid, command_.subcommands[i].name);
  }
  report.message().plain("]");
  report.set_usage(usage({}));
  return report.finish();
}

Parser::Matched* Parser::find_matched(const ArgSchema& arg) {
  for (auto& matched : matched_) {
    if (matched.arg == &arg) return &matched;
  }
  return nullptr;
}

// Follows the order of matched_ and leaves out defaults.
std::vector<const ArgSchema*> Parser::typed_args() const {
  std::vector<const ArgSchema*> typed;
  for (const auto& matched : matched_) {
    if (matched.typed) typed.push_back(matched.arg);
  }
  return typed;
}

Matches Parser::matches(std::optional<Matches> subcommand) const {
  Matches out;
  out.name_ = command_.name;
  // Typed arguments come before defaults because add_defaults runs last. Ids and values are
  // copied, so the result does not refer to the schema.
  for (const auto& matched : matched_) {
    out.entries_.push_back({matched.arg->arg.id, matched.values});
  }
  if (subcommand) out.subcommand_.push_back(std::move(*subcommand));
  return out;
}

const Matches::Entry* Matches::find(std::string_view id) const {
  for (const auto& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

bool Matches::flag(std::string_view id) const {
  return find(id) != nullptr;
}

std::optional<std::string> Matches::value(std::string_view id) const {
  const Entry* entry = find(id);
  // For a repeatable argument this is the first of its values.
  if (entry == nullptr || entry->values.empty()) return std::nullopt;
  return entry->values.front();
}

std::uint16_t Matches::u16(std::string_view id) const {
  const auto text = value(id);
  if (!text) throw std::logic_error("no value for argument " + std::string(id));
  // The std::get relies on the parse having already checked the text as U16; a missing value is
  // reported as a logic_error instead.
  return static_cast<std::uint16_t>(std::get<std::int64_t>(parse_i64(*text)));
}

Outcome parse(const Command& command, const std::vector<std::string>& argv, Colours colours) {
  std::string program = command.name;
  if (!argv.empty()) {
    const auto name = file_name(argv[0]);
    // The command's own name is kept when argv is empty, when file_name finds no name, or when the
    // name is not valid UTF-8.
    if (name && is_valid_utf8(*name)) program = *name;
  }
  const CommandSchema schema = build_schema(command, program);
  // Word 0 is the program name, so parsing starts at 1; the schema only needs to live for this
  // call.
  return Parser(schema, argv, 1, colours).run();
}

}  // namespace lumora::cli
