#include "crypto.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/utf8.h"
#include "error.h"

namespace lumora::pkgr::crypto {

namespace {

constexpr size_t kReadSize = 8192;

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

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

std::string file_hash(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) {
    throw Error("路径不是有效的 UTF-8: " + utf8_lossy(path.native()));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  FdCloser closer{fd};

  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) digest_failure();

  unsigned char buffer[kReadSize];
  for (;;) {
    ssize_t got = ::read(fd, buffer, kReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(got)) != 1) digest_failure();
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) digest_failure();
  return lower_hex(digest, length);
}

}  // namespace lumora::pkgr::crypto
