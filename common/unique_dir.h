#pragma once

#include <dirent.h>

#include <memory>

namespace lumora {

struct DirStreamCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Owns a directory stream and closes it once.
using UniqueDir = std::unique_ptr<DIR, DirStreamCloser>;

}  // namespace lumora
