// Where the parser meets the process: colours for its streams, and ending it.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "output.h"

namespace lumora::cli {

namespace {

bool colour_for(int fd) {
  const auto variable = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  const auto no_color = variable("NO_COLOR");
  if (no_color && !no_color->empty()) return false;
  const auto force = variable("CLICOLOR_FORCE");
  if (force && !force->empty() && *force != "0") return true;
  const auto clicolor = variable("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  if (isatty(fd) == 0) return false;
  const auto term = variable("TERM");
  return (term && *term != "dumb") || clicolor.has_value();
}

}  // namespace

Colours colours_from_environment() {
  return Colours{colour_for(STDOUT_FILENO), colour_for(STDERR_FILENO)};
}

Matches parse_or_exit(const Command& command, int argc, char** argv) {
  Outcome outcome =
      parse(command, std::vector<std::string>(argv, argv + argc), colours_from_environment());
  if (auto* matches = std::get_if<Matches>(&outcome)) return std::move(*matches);
  const Exit& exit = std::get<Exit>(outcome);
  // A closed stream must not turn the exit status into a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  write_best_effort(exit.stream == Stream::Stdout ? STDOUT_FILENO : STDERR_FILENO, exit.text);
  // Other threads may be running; end without running static destructors under them.
  std::_Exit(exit.status);
}

}  // namespace lumora::cli
