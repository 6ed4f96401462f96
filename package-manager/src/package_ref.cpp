/*
 * Splits package references at colons into the parts that install and remove name.
 */
#include "package_ref.h"

#include <vector>

#include "error.h"

namespace lumora::pkgr {

namespace {

// Every colon splits and empty parts are kept: "a::b" gives "a", "", "b", and "" gives one empty
// part.
std::vector<std::string> split_at_colons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

InstallRef parse_install_ref(const std::string& text) {
  std::vector<std::string> parts = split_at_colons(text);
  switch (parts.size()) {
    case 1: return {std::nullopt, parts[0], std::nullopt};
    case 2: return {parts[0], parts[1], std::nullopt};
    case 3: return {parts[0], parts[1], parts[2]};
    default: throw Error("错误: 请使用 source:package:version 格式");
  }
}

RemoveRef parse_remove_ref(const std::string& text) {
  std::vector<std::string> parts = split_at_colons(text);
  if (parts.size() == 1) return {parts[0], std::nullopt};
  // Any parts after the second are dropped, so "a:1:x" names version 1 of a.
  return {parts[0], parts[1]};
}

}  // namespace lumora::pkgr
