#pragma once

#include <optional>
#include <string>

namespace lumora::pkgr {

// What `repo install` names: [SOURCE:]PACKAGE[:VERSION].
struct InstallRef {
  std::optional<std::string> source;  // none: the first configured source
  std::string package;
  std::optional<std::string> version;  // when given, the manifest must name it
};

// Splits at every ":": one part names a package, two or three a source, a package and a
// version. More parts: "错误: 请使用 source:package:version 格式".
InstallRef parse_install_ref(const std::string& text);

// What `repo remove` names: PACKAGE[:VERSION].
struct RemoveRef {
  std::string id;
  std::optional<std::string> version;  // none: the whole package
};

// The first part is the id and the second, when there is one, the version; later parts
// are not used.
RemoveRef parse_remove_ref(const std::string& text);

}  // namespace lumora::pkgr
