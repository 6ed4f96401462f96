#pragma once

// Helpers for tests that run a command-line definition through the parser.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/cli.h"

namespace lumora::cli::test_support {

// Parses `words` as typed after the program's installed path.
inline Outcome run(const Command& command, std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/bin/" + command.name);
  return parse(command, words);
}

inline Exit exit_of(const Outcome& outcome) {
  if (const auto* exit = std::get_if<Exit>(&outcome)) return *exit;
  ADD_FAILURE() << "the command line was accepted";
  return {};
}

inline Matches matches_of(const Outcome& outcome) {
  if (const auto* matches = std::get_if<Matches>(&outcome)) return *matches;
  ADD_FAILURE() << "refused: " << std::get<Exit>(outcome).text;
  return {};
}

// The deepest command reached and its path, e.g. "repo install".
inline std::pair<std::string, const Matches*> leaf_of(const Matches& top) {
  std::string path;
  const Matches* current = &top;
  while (const Matches* next = current->subcommand()) {
    if (!path.empty()) path += " ";
    path += next->name();
    current = next;
  }
  return {path, current};
}

inline std::string error_text(const std::string& message, const std::string& usage) {
  std::string text = "error: " + message + "\n\n";
  if (!usage.empty()) text += "Usage: " + usage + "\n\n";
  return text + "For more information, try '--help'.\n";
}

}  // namespace lumora::cli::test_support
