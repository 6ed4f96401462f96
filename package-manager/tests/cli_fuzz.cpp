// Feeds arbitrary words to lumora-pkgr's command line: the parse must end in records, help or a
// usage error, never in a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lumora::cli::Command command = lumora::pkgr::Cli::definition();
  std::vector<std::string> argv{"lumora-pkgr"};
  std::string word;
  for (std::size_t i = 0; i < size && argv.size() < 32; ++i) {
    if (data[i] == 0) {
      argv.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) argv.push_back(word);

  lumora::cli::Outcome outcome = lumora::cli::parse(command, argv);
  if (const auto* matches = std::get_if<lumora::cli::Matches>(&outcome)) {
    lumora::pkgr::Cli parsed = lumora::pkgr::Cli::from_matches(*matches);
    (void)parsed;
  }
  return 0;
}
