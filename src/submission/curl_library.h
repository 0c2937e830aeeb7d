#pragma once

#include <curl/curl.h>

#include <span>
#include <string>

#include "util/expected.h"

namespace checksum_submit {

// What the loaded libcurl can do beyond the oldest release the client works with.
struct CurlFeatures {
  bool http2 = false;          // offers "h2" by ALPN
  bool protocolsText = false;  // CURLOPT_PROTOCOLS_STR (7.85)
  bool quickExit = false;      // CURLOPT_QUICK_EXIT (7.87)
  bool multiPoll = false;      // curl_multi_poll (7.66)
};

// Oldest libcurl the client accepts: 7.61.0 brought the connect and TLS-connect times as
// whole microseconds, which the handshake limit reads while a transfer runs.
inline constexpr unsigned oldestCurlVersion = 0x073d00;

// What a libcurl of `versionNumber` (0xXXYYZZ) built with the `features` bits of
// curl_version_info offers; fails when it is too old or has no TLS.
Expected<CurlFeatures> curlFeatures(unsigned versionNumber, int features);

// The TLS backend the client pins, by libcurl's id and name.
struct TlsBackend {
  curl_sslbackend id = CURLSSLBACKEND_NONE;
  std::string name;
};

// Which of libcurl's backends (`available`, ended by a null, as curl_global_sslset lists
// them) the client pins: the OpenSSL family (OpenSSL, LibreSSL and BoringSSL share its id)
// wherever it is listed, otherwise the first. Apple's libcurl lists Secure Transport first
// and LibreSSL second; LibreSSL is its default, and of the two the one with a folder of
// roots, HTTPS proxies and HTTP/2 by ALPN. Fails when the list is missing or empty.
Expected<TlsBackend> chooseTlsBackend(const curl_ssl_backend* const* available);

// Whether `backend` reads a folder of trusted roots (CURLOPT_CAPATH), as OpenSSL's
// SSL_CERT_DIR names one.
bool readsRootFolder(curl_sslbackend backend);

// Whether SSL_CERT_FILE and SSL_CERT_DIR may name the trusted roots for `backend`: not for
// Schannel, whose roots are Windows' own store, which a file named there would replace.
bool takesRootsFromEnvironment(curl_sslbackend backend);

// CURLOPT_SSL_OPTIONS for `backend`: Schannel checks revocation at best effort.
long tlsOptions(curl_sslbackend backend);

// The libcurl functions the HTTPS client calls. On Linux and macOS they are resolved from
// the library loaded at run time, so that a run that sends nothing never maps libcurl, its
// TLS library or its HTTP/2 library; the library stays loaded until the process ends. On
// Windows libcurl is linked in.
struct CurlLibrary {
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_easy_header) easyHeader;  // null before 7.83
  decltype(&::curl_multi_init) multiInit;
  decltype(&::curl_multi_cleanup) multiCleanup;
  decltype(&::curl_multi_add_handle) multiAddHandle;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle;
  decltype(&::curl_multi_perform) multiPerform;
  decltype(&::curl_multi_wait) multiWait;
  decltype(&::curl_multi_poll) multiPoll;  // null before 7.66
  decltype(&::curl_multi_info_read) multiInfoRead;
  decltype(&::curl_multi_strerror) multiStrerror;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
  CurlFeatures features;
  TlsBackend tlsBackend;
};

// The functions that start libcurl; `globalSslset` is null before 7.56.
struct CurlStart {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_version_info) versionInfo;
  decltype(&::curl_global_sslset) globalSslset;
};

// Pins the TLS backend that chooseTlsBackend picks (so that CURL_SSL_BACKEND does not
// choose one), checks the release and initialises libcurl; `curl` holds its functions, a
// null multiPoll when the library has none. Fails with a text that names what is missing: a
// recent release, TLS, a backend to pin; an old release is named as such before anything
// else is said of it.
Expected<CurlLibrary> startCurlLibrary(const CurlStart& start, CurlLibrary curl);

// Where the platform keeps libcurl, in the order to try (Linux and macOS): names for the
// dynamic loader's search or absolute paths.
std::span<const char* const> curlLibraryPaths();

// The platform's libcurl, started by startCurlLibrary: on Linux and macOS the first of
// curlLibraryPaths that opens, on Windows the one linked in. Call once per process. Fails
// as startCurlLibrary does, and when no library opens or one lacks a function.
Expected<CurlLibrary> loadCurlLibrary();

}  // namespace checksum_submit
