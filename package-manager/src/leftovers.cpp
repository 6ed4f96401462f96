/*
 * Sweeps a repository for what interrupted commands left behind. At the root it removes the
 * temporary files of index.json and config.toml and any staging directories; in each packages/<id>
 * folder it clears staging directories and versions.txt temporaries.
 */
#include "leftovers.h"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "error.h"
#include "fsxg.h"
#include "index.h"
#include "staged_file.h"
#include "staged_version.h"

namespace lumora::pkgr {

namespace {

namespace fs = std::filesystem;

// The names in a directory; none when it cannot be listed, or is not a directory.
std::vector<std::string> names_in(const fs::path& dir) {
  try {
    return fsxg::list_names(dir);
  } catch (const Error&) {
    // A missing directory or a listing error means there is nothing to sweep, rather than a
    // failure of the command.
    return {};
  }
}

}  // namespace

void clear_leftovers(const fs::path& repo_path) {
  for (const std::string& name : names_in(repo_path)) {
    fs::path path = repo_path / name;
    if (StagedFile::is_temp_name(name, "index.json") ||
        StagedFile::is_temp_name(name, "config.toml")) {
      ::unlink(path.c_str());
    } else if (is_staging_name(name)) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }
  fs::path packages = repo_path / "packages";
  for (const std::string& id : names_in(packages)) {
    fs::path folder = packages / id;
    for (const std::string& name : names_in(folder)) {
      if (is_staging_name(name)) {
        // Unlike staging at the root, which is deleted outright, a package folder's staging
        // directory is handed to clear_abandoned_staging.
        clear_abandoned_staging(folder, name);
      } else if (StagedFile::is_temp_name(name, kVersionHistoryFile)) {
        ::unlink((folder / name).c_str());
      }
    }
  }
}

}  // namespace lumora::pkgr
