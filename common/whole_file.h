#pragma once

#include <filesystem>
#include <string>

namespace lumora {

// The whole content of a file, read in large blocks. Throws std::system_error with the errno
// of the open or read that failed.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace lumora
