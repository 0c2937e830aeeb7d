#include "submission/curl_library.h"

namespace checksum_submit {

std::span<const char* const> curlLibraryPaths() {
  // Debian and most distributions ship the OpenSSL flavour under the plain name; Debian's
  // GnuTLS flavour (libcurl3-gnutls) is installed on far more desktops.
  static constexpr const char* paths[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};
  return paths;
}

}  // namespace checksum_submit
