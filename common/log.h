#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// What LUMORA_LOG selects: comma-separated `level` or `target=level` directives
// (error, warn, info, debug, trace, off); the longest matching target prefix wins.
class Filter {
 public:
  static Filter parse(std::string_view spec);  // empty or unset: errors only
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty for the default
    int max_level;       // 0 for off
  };
  std::vector<Directive> directives_;  // longest target first
  int default_level_ = static_cast<int>(Level::Error);
};

// Reads LUMORA_LOG and NO_COLOR once; before this only errors are shown, without colour.
void install();

bool enabled(Level level, std::string_view target);

// Writes one line to standard output with a single write(2), if the filter lets it through.
void emit(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) {
  emit(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  emit(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  emit(Level::Info, target, message);
}

// "2026-12-14T08:24:45.123456Z  INFO lumora_core: message\n", with or without colours.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour);

}  // namespace lumora::log
