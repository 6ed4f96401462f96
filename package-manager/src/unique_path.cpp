/*
 * Makes uniquely named files or directories as <prefix><pid>-<n><suffix>, trying numbers until the
 * caller's create succeeds, and recognises such names later.
 */
#include "unique_path.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace lumora::pkgr {

namespace {

bool is_number(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

UniquePath create_unique(const std::filesystem::path& dir, std::string_view prefix,
                         std::string_view suffix, RemovedOnInterrupt::Kind kind,
                         const std::function<bool(const std::filesystem::path& path)>& create) {
  // Shared by every call in the process, so different prefixes still draw distinct numbers.
  static unsigned serial = 0;
  const std::string pid = std::to_string(::getpid());
  for (;;) {
    std::string name(prefix);
    name += pid;
    name += '-';
    name += std::to_string(serial++);
    name += suffix;
    UniquePath made{dir / name, {}};
    // A fresh listing is made for each name tried, before create makes the object.
    made.listed = RemovedOnInterrupt(made.path, kind);
    if (create(made.path)) return made;
  }
}

// For prefix ".x-" and suffix "", ".x-12-3" gives "12-3", split at the first dash into "12" and
// "3", both digits: true; ".x-12-" and ".x-1-2-3" are false.
bool is_unique_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  std::string_view numbers =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  size_t dash = numbers.find('-');
  return dash != numbers.npos && is_number(numbers.substr(0, dash)) &&
         is_number(numbers.substr(dash + 1));
}

}  // namespace lumora::pkgr
