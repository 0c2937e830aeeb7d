#include "submission/tls_environment.h"

#include <cstdlib>

namespace checksum_submit {

namespace {

constexpr const char* tlsLibraryVariables[] = {
    // Key logs, read by libcurl's TLS back ends and by GnuTLS.
    "SSLKEYLOGFILE",
    "GNUTLS_KEYLOGFILE",
    // GnuTLS's system-wide choice of protocols and algorithms.
    "GNUTLS_SYSTEM_PRIORITY_FILE",
};

}  // namespace

void forgetTlsLibraryVariables() {
  for (const char* name : tlsLibraryVariables) {
    ::unsetenv(name);
  }
}

}  // namespace checksum_submit
