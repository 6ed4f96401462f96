/*
 * Runs the parsed command and prints its result and a line feed on standard output, returning 0.
 * An Error or other standard exception is reported on standard error, returning 1.
 */
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "cli.h"
#include "common/output.h"
#include "dispatch.h"
#include "error.h"

int main(int argc, char** argv) {
  using namespace lumora::pkgr;
  Cli cli = Cli::parse(argc, argv);
  try {
    std::string line = run_command(cli) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
  } catch (const Error& error) {
    lumora::write_best_effort(STDERR_FILENO, error_report(error));
  } catch (const std::exception& error) {
    lumora::write_best_effort(STDERR_FILENO, error_report(Error(error.what())));
  }
  return 1;
}
