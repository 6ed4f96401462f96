/*
 * Parses the LUMORA_LOG filter, keeps it with the colour choice in one process-wide Output, and
 * formats and writes log lines. install() replaces the filter and colour flag that enabled() and
 * emit() read. Until it runs, the Output defaults apply: errors only, no colour. emit() checks the
 * filter, builds the line with format_line and hands it to write_best_effort on standard output.
 */
#include "log.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "output.h"

namespace lumora::log {

namespace {

// Returns 0 for off, the level's number otherwise, and -1 for an unknown word; callers drop items
// that give -1.
int parse_level(std::string_view text) {
  if (text == "off") return 0;
  if (text == "error") return static_cast<int>(Level::Error);
  if (text == "warn") return static_cast<int>(Level::Warn);
  if (text == "info") return static_cast<int>(Level::Info);
  if (text == "debug") return static_cast<int>(Level::Debug);
  if (text == "trace") return static_cast<int>(Level::Trace);
  return -1;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::string lower_trimmed(std::string_view text) {
  std::string out(trimmed(text));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Output {
  Filter filter = Filter::parse("");
  bool colour = false;
};

Output& output() {
  static Output instance;
  return instance;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    // Names are padded to five characters so the columns after them line up.
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "";
}

const char* level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

}  // namespace

Filter Filter::parse(std::string_view spec) {
  Filter filter;
  while (!spec.empty()) {
    const size_t comma = spec.find(',');
    const std::string_view item = spec.substr(0, comma);
    // Splits on commas. An empty item, such as the one in "info,,warn", is trimmed to nothing and
    // skipped below.
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      const std::string word = lower_trimmed(item);
      if (word.empty()) continue;
      const int level = parse_level(word);
      if (level >= 0) {
        filter.default_level_ = level;
      } else {
        // A bare target enables everything below it.
        filter.directives_.push_back({std::string(trimmed(item)), static_cast<int>(Level::Trace)});
      }
      continue;
    }
    const int level = parse_level(lower_trimmed(item.substr(equals + 1)));
    const std::string_view target = trimmed(item.substr(0, equals));
    // A target=level item with an unknown level or an empty target is dropped entirely.
    if (level < 0 || target.empty()) continue;
    filter.directives_.push_back({std::string(target), level});
  }
  // Longest target first, so the first prefix match in enabled() is the longest one. The sort is
  // stable, so when a target is repeated the directive written first wins. For example,
  // "info,net=debug,net::tcp" gives a default of Info, and the directives net::tcp→Trace and
  // net→Debug.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const Directive& directive : directives_) {
    // The match is a plain string prefix, so a directive for "net" also covers the target
    // "network". A max_level of 0 (off) disables every level, since each level is at least 1.
    if (target.starts_with(directive.target)) return static_cast<int>(level) <= directive.max_level;
  }
  return static_cast<int>(level) <= default_level_;
}

void install() {
  const char* spec = std::getenv("LUMORA_LOG");
  const char* no_colour = std::getenv("NO_COLOR");
  output().filter = Filter::parse(spec ? spec : "");
  // Colour stays on unless NO_COLOR is set to a non-empty value; an empty NO_COLOR keeps colour.
  output().colour = !(no_colour && *no_colour);
}

bool enabled(Level level, std::string_view target) {
  return output().filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  write_best_effort(STDOUT_FILENO, format_line(std::chrono::system_clock::now(), level, target,
                                               message, output().colour));
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  // The microsecond count is split into whole seconds for gmtime_r and the remainder, which fills
  // the six fraction digits.
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1'000'000));
  std::string line;
  // The reserve is an estimate; with colour escapes the line can be longer, and the string then
  // grows.
  line.reserve(64 + target.size() + message.size());
  if (colour) {
    line.append("\x1b[2m").append(stamp).append("\x1b[0m ");
    line.append(level_colour(level)).append(level_name(level)).append("\x1b[0m ");
    line.append("\x1b[2m").append(target).append("\x1b[0m\x1b[2m:\x1b[0m ");
  } else {
    line.append(stamp).append(" ").append(level_name(level)).append(" ");
    line.append(target).append(": ");
  }
  line.append(message).append("\n");
  return line;
}

}  // namespace lumora::log
