#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/cli.h"

namespace lumora::pkgr {

namespace fs = std::filesystem;

struct AppCommands {
  struct Init {
    fs::path package_path;
  };
  struct New {
    std::string package_id;
    fs::path base_dir;
  };
  struct Add {
    fs::path path;
    fs::path package;
  };
  struct Remove {
    fs::path path;
    fs::path package;
  };
  std::variant<Init, New, Add, Remove> command;
};

struct RepoCommands {
  struct Init {
    fs::path repo_path;
  };
  struct New {
    std::string repo_name;
    fs::path base_dir;
  };
  struct Clean {
    fs::path repo;
  };
  struct Update {
    fs::path repo;
    bool local;
  };
  struct Add {
    fs::path package_path;
    fs::path repo;
  };
  struct Install {
    std::string source_package_version;
    fs::path repo;
  };
  struct Remove {
    std::string package_version;
    fs::path repo;
  };
  struct Upgrade {
    std::string package_id;
    fs::path repo;
  };
  struct Sync {
    std::optional<std::string> source_id;
    bool mirror;
    fs::path repo;
  };
  std::variant<Init, New, Clean, Update, Add, Install, Remove, Upgrade, Sync> command;

  // The repo group with its nine subcommands added.
  static cli::Command augment_subcommands(cli::Command repo);
};

using Commands = std::variant<AppCommands, RepoCommands>;

struct Cli {
  Commands command;

  // The whole command-line definition of lumora-pkgr.
  static cli::Command definition();
  // The records of a successful parse.
  static Cli from_matches(const cli::Matches& matches);
  // Parses the process arguments; help and usage errors end the process.
  static Cli parse(int argc, char** argv);
};

}  // namespace lumora::pkgr
