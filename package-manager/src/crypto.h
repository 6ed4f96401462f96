#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lumora::pkgr::crypto {

// SHA-256 over bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal characters; ends the computation.
  std::string hex_digest();

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// SHA-256 of the file's content as 64 lower-case hexadecimal characters.
// Throws the I/O error of the open or of a read, passed up unchanged; a path that is
// not UTF-8 text is refused.
std::string file_hash(const std::filesystem::path& path);

// Throws "文件哈希不匹配: <key> (预期: …, 实际: …)" unless the digests are equal byte for byte.
void check_file_hash(const std::string& key, const std::string& expected,
                     const std::string& actual);

}  // namespace lumora::pkgr::crypto
