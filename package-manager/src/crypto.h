#pragma once

#include <filesystem>
#include <string>

namespace lumora::pkgr::crypto {

// SHA-256 of the file's content as 64 lower-case hexadecimal characters.
// Throws the I/O error of the open or of a read, passed up unchanged; a path that is
// not UTF-8 text is refused.
std::string file_hash(const std::filesystem::path& path);

}  // namespace lumora::pkgr::crypto
