#pragma once

#include <span>

namespace checksum_submit {

// The variables through which one user's environment would change what the TLS libraries
// accept or where they write: key logs (SSLKEYLOGFILE: the session keys, enough to read the
// traffic), OpenSSL's and LibreSSL's configuration (OPENSSL_CONF and the files and modules it
// names), GnuTLS's priorities, FIPS switch and debug log. SSL_CERT_FILE and SSL_CERT_DIR are
// not among them: they choose the trusted roots, which the tool documents.
std::span<const char* const> tlsLibraryVariables();

// Removes tlsLibraryVariables from the environment, so that every TLS library the tool may
// load runs on the system-wide configuration alone. Called before any of them starts.
void forgetTlsLibraryVariables();

}  // namespace checksum_submit
