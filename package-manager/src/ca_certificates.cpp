/*
 * Finds the CA certificate bundle file and the hashed certificate directory used for HTTPS. The
 * environment variables are checked first. Whichever of the two they leave unset is filled by
 * probing a fixed list of system directories in order: the first bundle name that exists wins the
 * file, and the first directory with a certs subdirectory wins the directory. ca_certificates
 * keeps the result in a function-local static, so later changes to the environment or the file
 * system are not seen.
 */
#include "ca_certificates.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

namespace lumora::pkgr {

namespace {

// Any successful stat counts, so a path that exists but is neither a regular file nor a directory
// is still accepted.
bool exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::optional<std::string> existing_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !exists(value)) return std::nullopt;
  return std::string(value);
}

CaCertificates find_ca_certificates() {
  CaCertificates found{existing_from_environment("SSL_CERT_FILE"),
                       existing_from_environment("SSL_CERT_DIR")};
  // Where distributions keep OpenSSL's directory, and the bundle names they use.
  static constexpr std::array kDirectories{"/var/ssl",
                                           "/usr/share/ssl",
                                           "/usr/local/ssl",
                                           "/usr/local/openssl",
                                           "/usr/local/etc/openssl",
                                           "/usr/local/share",
                                           "/usr/lib/ssl",
                                           "/usr/ssl",
                                           "/etc/openssl",
                                           "/etc/pki/ca-trust/extracted/pem",
                                           "/etc/pki/tls",
                                           "/etc/ssl",
                                           "/etc/certs",
                                           "/opt/etc/ssl",
                                           "/boot/system/data/ssl"};
  static constexpr std::array kBundles{"cert.pem",
                                       "certs.pem",
                                       "ca-bundle.pem",
                                       "cacert.pem",
                                       "ca-certificates.crt",
                                       "certs/ca-certificates.crt",
                                       "certs/ca-root-nss.crt",
                                       "certs/ca-bundle.crt",
                                       "CARootCertificates.pem",
                                       "tls-ca-bundle.pem"};
  // Once both are set the scan stops, and a directory that does not exist contributes neither. For
  // example, with SSL_CERT_FILE naming an existing file, the loop looks only for certs
  // subdirectories.
  for (std::string directory : kDirectories) {
    if (found.file && found.directory) break;
    if (!exists(directory)) continue;
    for (std::string bundle : kBundles) {
      if (found.file) break;
      if (exists(directory + "/" + bundle)) found.file = directory + "/" + bundle;
    }
    if (!found.directory && exists(directory + "/certs")) found.directory = directory + "/certs";
  }
  return found;
}

}  // namespace

const CaCertificates& ca_certificates() {
  // Initialised on the first call only; concurrent first calls wait for that one initialisation.
  static const CaCertificates certificates = find_ca_certificates();
  return certificates;
}

}  // namespace lumora::pkgr
