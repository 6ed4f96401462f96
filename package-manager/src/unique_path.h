#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "removed_on_interrupt.h"

namespace lumora::pkgr {

// A file or directory made under a name that no other process uses at the same time:
// <dir>/<prefix><pid>-<n><suffix>, with n counting up past the names that exist already.
struct UniquePath {
  std::filesystem::path path;
  // Listed before it exists, so that no moment of its life escapes the signal handler.
  RemovedOnInterrupt listed;
};

// Makes the object with `create`, which is given the path and returns false when the name is
// taken, so that the next one is tried, and throws when it cannot make the object.
UniquePath create_unique(const std::filesystem::path& dir, std::string_view prefix,
                         std::string_view suffix, RemovedOnInterrupt::Kind kind,
                         const std::function<bool(const std::filesystem::path& path)>& create);

// Whether `name` is <prefix><pid>-<n><suffix> for some numbers: a name create_unique makes.
bool is_unique_name(std::string_view name, std::string_view prefix, std::string_view suffix);

}  // namespace lumora::pkgr
