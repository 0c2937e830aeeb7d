#include "submission/curl_library.h"

namespace checksum_submit {

namespace {

constexpr unsigned versionOf(unsigned major, unsigned minor, unsigned patch) {
  return major << 16 | minor << 8 | patch;
}

std::string versionText(unsigned versionNumber) {
  return std::to_string(versionNumber >> 16) + "." + std::to_string((versionNumber >> 8) & 0xff) +
         "." + std::to_string(versionNumber & 0xff);
}

}  // namespace

Expected<CurlFeatures> curlFeatures(unsigned versionNumber, int features) {
  if (versionNumber < oldestCurlVersion) {
    return Failure{"libcurl " + versionText(versionNumber) + " is too old, " +
                   versionText(oldestCurlVersion) + " or newer is needed"};
  }
  if ((features & CURL_VERSION_SSL) == 0) {
    return Failure{"libcurl " + versionText(versionNumber) + " is built without TLS"};
  }
  CurlFeatures result;
  result.http2 = (features & CURL_VERSION_HTTP2) != 0;
  result.protocolsText = versionNumber >= versionOf(7, 85, 0);
  result.quickExit = versionNumber >= versionOf(7, 87, 0);
  result.multiPoll = versionNumber >= versionOf(7, 66, 0);
  return result;
}

Expected<TlsBackend> chooseTlsBackend(const curl_ssl_backend* const* available) {
  if (available == nullptr || available[0] == nullptr) {
    return Failure{"libcurl has no TLS backend to choose"};
  }
  const curl_ssl_backend* chosen = available[0];
  for (const curl_ssl_backend* const* backend = available; *backend != nullptr; ++backend) {
    if ((*backend)->id == CURLSSLBACKEND_OPENSSL) {
      chosen = *backend;
      break;
    }
  }
  return TlsBackend{chosen->id, chosen->name != nullptr ? chosen->name : ""};
}

bool readsRootFolder(curl_sslbackend backend) {
  // As curl documents CURLOPT_CAPATH; Secure Transport, Schannel, rustls and the others
  // take a file of roots or use the system's own store.
  switch (backend) {
    case CURLSSLBACKEND_OPENSSL:
    case CURLSSLBACKEND_GNUTLS:
    case CURLSSLBACKEND_WOLFSSL:
    case CURLSSLBACKEND_MBEDTLS:
      return true;
    default:
      return false;
  }
}

bool takesRootsFromEnvironment(curl_sslbackend backend) {
  return backend != CURLSSLBACKEND_SCHANNEL;
}

long tlsOptions(curl_sslbackend backend) {
  // Schannel checks revocation and, by default, fails when the revocation servers can't be
  // reached, as behind a school's firewall: every submission would fail there. Best effort
  // still refuses a certificate known to be revoked.
  return backend == CURLSSLBACKEND_SCHANNEL ? CURLSSLOPT_REVOKE_BEST_EFFORT : 0;
}

namespace {

// Pins the backend chooseTlsBackend picks, whatever CURL_SSL_BACKEND says. A library built
// with one backend only accepts that one; one built with several takes it for good.
Expected<TlsBackend> pinTlsBackend(decltype(&::curl_global_sslset) sslset) {
  // Before 7.56, which is too old anyway, a libcurl has no list to choose from.
  if (sslset == nullptr) {
    return Failure{"libcurl has no TLS backend to choose"};
  }
  const curl_ssl_backend** available = nullptr;
  sslset(CURLSSLBACKEND_NONE, nullptr, &available);
  Expected<TlsBackend> chosen = chooseTlsBackend(available);
  if (chosen.ok() && sslset(chosen.value().id, nullptr, nullptr) != CURLSSLSET_OK) {
    return Failure{"libcurl refused to pin its TLS backend " + chosen.value().name};
  }
  return chosen;
}

}  // namespace

Expected<CurlLibrary> startCurlLibrary(const CurlStart& start, CurlLibrary curl) {
  // Before curl_version_info and curl_global_init, which settle the backend for good. Its
  // failure is told only once the release is known not to be too old: an old release is
  // the likelier cause, and the one a contestant can act on.
  Expected<TlsBackend> pinned = pinTlsBackend(start.globalSslset);
  const curl_version_info_data* info = start.versionInfo(CURLVERSION_NOW);
  if (info == nullptr) {
    return Failure{"libcurl does not tell its version"};
  }
  Expected<CurlFeatures> features = curlFeatures(info->version_num, info->features);
  if (!features.ok()) {
    return features.failure();
  }
  if (!pinned.ok()) {
    return pinned.failure();
  }
  curl.tlsBackend = pinned.value();
  curl.features = features.value();
  if (curl.multiPoll == nullptr) {
    curl.features.multiPoll = false;
  }
  if (const CURLcode initialised = start.globalInit(CURL_GLOBAL_DEFAULT); initialised != CURLE_OK) {
    return Failure{curl.easyStrerror(initialised)};
  }
  return curl;
}

}  // namespace checksum_submit
