/*
 * Computes a WebSocket handshake's accept value with OpenSSL's one-shot digest and base64 block
 * encoder, sized so that no length check is needed.
 */
#include "websocket_accept.h"

#include <openssl/evp.h>

namespace lumora::greet {

std::string websocket_accept(std::string_view key) {
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  const std::string input = std::string(key).append(kGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(input.data(), input.size(), digest, &digest_size, EVP_sha1(), nullptr);
  // This holds base64 of the largest digest plus the NUL that EVP_EncodeBlock appends; SHA-1's 20
  // bytes become 28 characters.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(encoded_size));
}

}  // namespace lumora::greet
