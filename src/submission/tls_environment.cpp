#include "submission/tls_environment.h"

#include "util/environment.h"

namespace checksum_submit {

std::span<const char* const> tlsLibraryVariables() {
  static constexpr const char* names[] = {
      // Key logs, read by libcurl's TLS backends and by GnuTLS.
      "SSLKEYLOGFILE",
      "GNUTLS_KEYLOGFILE",
      // OpenSSL's (and LibreSSL's) configuration file, which can raise or lower the protocol
      // floor and the security level, and what that file can load: included files, providers
      // and engines.
      "OPENSSL_CONF",
      "OPENSSL_CONF_INCLUDE",
      "OPENSSL_MODULES",
      "OPENSSL_ENGINES",
      // GnuTLS's choice of protocols and algorithms, its FIPS mode and its debug output on
      // standard error.
      "GNUTLS_SYSTEM_PRIORITY_FILE",
      "GNUTLS_FORCE_FIPS_MODE",
      "GNUTLS_DEBUG_LEVEL",
  };
  return names;
}

void forgetTlsLibraryVariables() {
  for (const char* name : tlsLibraryVariables()) {
    removeEnvironmentVariable(name);
  }
}

}  // namespace checksum_submit
