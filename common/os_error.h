#pragma once

#include <string>

namespace lumora {

// "No such file or directory (os error 2)": how an I/O error is shown to people.
std::string os_error_text(int code);

// The operating system's description alone: "No such file or directory".
std::string os_error_description(int code);

// Os { code: 2, kind: NotFound, message: "No such file or directory" }
std::string os_error_debug(int code);

}  // namespace lumora
