#pragma once

namespace checksum_submit {

// Removes from the environment the variables through which the HTTPS and TLS libraries
// would write files (SSLKEYLOGFILE: the session keys, enough to read the traffic) or change
// what they accept, so that only the variables the tool documents act on it. Called before
// any of those libraries starts; SSL_CERT_FILE and SSL_CERT_DIR stay.
void forgetTlsLibraryVariables();

}  // namespace checksum_submit
