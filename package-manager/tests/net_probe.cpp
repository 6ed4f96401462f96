// Runs one download routine the way the package manager does, for the process-level tests:
//   net_probe fetch <url>              prints the JSON value, compact
//   net_probe download <url> <path>
//   net_probe mirror <url> <enabled> <require_https> <repository>
// A failure prints the error report and ends with status 1.
#include <cstdio>
#include <string>

#include "common/json.h"
#include "error.h"
#include "mirror.h"
#include "net.h"

int main(int argc, char** argv) {
  using namespace lumora::pkgr;
  std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "fetch" && argc == 3) {
      std::puts(lumora::json::write_compact(fetch_index(argv[2], Transport::HttpOrHttps)).c_str());
    } else if (command == "download" && argc == 4) {
      download_file(argv[2], argv[3], StagedFile::Naming::Unique, Transport::HttpOrHttps,
                    kUnlimited)
          .commit();
    } else if (command == "mirror" && argc == 6) {
      SourceConfig source{"probe", "", argv[2], std::string(argv[3]) == "true",
                          std::string(argv[4]) == "true"};
      mirror_sync({"", {source}}, source, argv[5]);
    } else {
      std::fputs("usage: net_probe fetch|download|mirror ...\n", stderr);
      return 2;
    }
  } catch (const Error& error) {
    std::fputs(error_report(error).c_str(), stderr);
    return 1;
  }
  return 0;
}
