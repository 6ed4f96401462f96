#pragma once

#include <optional>
#include <string>

namespace lumora::pkgr {

// The trusted certificates for HTTPS: a bundle file and a hashed directory.
struct CaCertificates {
  std::optional<std::string> file;
  std::optional<std::string> directory;
};

// SSL_CERT_FILE and SSL_CERT_DIR when they name existing paths; what they leave open is
// filled from the first bundle and certs directory found in the usual system places.
// Looked up once per process.
const CaCertificates& ca_certificates();

}  // namespace lumora::pkgr
