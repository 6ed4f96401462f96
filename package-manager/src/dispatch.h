#pragma once

#include <string>

#include "cli.h"

namespace lumora::pkgr {

// Runs the one operation the command line names; returns its success line.
std::string run_command(const Cli& cli);

}  // namespace lumora::pkgr
