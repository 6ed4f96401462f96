#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "cli.h"
#include "dispatch.h"
#include "error.h"

namespace {

// The report goes out in one piece so that nothing interleaves with it.
void write_stderr(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumora::pkgr;
  Cli cli = Cli::parse(argc, argv);
  try {
    std::string line = run_command(cli) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
  } catch (const Error& error) {
    write_stderr(error_report(error));
  } catch (const std::exception& error) {
    write_stderr(error_report(Error(error.what())));
  }
  return 1;
}
