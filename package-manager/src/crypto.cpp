/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, either of bytes given in pieces or of
 * a whole file read in fixed chunks, and compares digests. Sha256 owns an EVP context that its
 * deleter frees. file_hash feeds that context the file's content and returns the lower-case hex
 * result. Every failing OpenSSL step throws the same error.
 */
#include "crypto.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"
#include "common/utf8.h"
#include "error.h"

namespace lumora::pkgr::crypto {

namespace {

constexpr size_t kReadSize = 8192;

// Each byte becomes two digits, high nibble first: 0xAB gives "ab" and 0x05 gives "05".
std::string lower_hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

[[noreturn]] void digest_failure() {
  throw Error("SHA-256 computation failed");
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    digest_failure();
  }
}

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) digest_failure();
}

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) digest_failure();
  return lower_hex(digest, length);
}

std::string file_hash(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) {
    throw Error("路径不是有效的 UTF-8: " + utf8_lossy(path.native()));
  }
  // O_CLOEXEC keeps the descriptor out of processes started with exec.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw os_error(errno);

  Sha256 hash;
  char buffer[kReadSize];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, kReadSize);
    if (got < 0) {
      // A read interrupted by a signal is retried. A read of zero bytes marks end of file, so an
      // empty file gives the digest of no input.
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    if (got == 0) break;
    hash.update(std::string_view(buffer, static_cast<size_t>(got)));
  }
  return hash.hex_digest();
}

void check_file_hash(const std::string& key, const std::string& expected,
                     const std::string& actual) {
  if (actual != expected) {
    throw Error("文件哈希不匹配: " + key + " (预期: " + expected + ", 实际: " + actual + ")");
  }
}

}  // namespace lumora::pkgr::crypto
