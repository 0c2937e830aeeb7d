#include "submission/curl_library.h"

#include <dlfcn.h>

namespace checksum_submit {

namespace {

constexpr unsigned versionOf(unsigned major, unsigned minor, unsigned patch) {
  return major << 16 | minor << 8 | patch;
}

std::string versionText(unsigned versionNumber) {
  return std::to_string(versionNumber >> 16) + "." + std::to_string((versionNumber >> 8) & 0xff) +
         "." + std::to_string(versionNumber & 0xff);
}

// Resolves `name` into `slot`; false when the library lacks it.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  return slot != nullptr;
}

std::string loaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

// Pins the backend chooseTlsBackend picks, whatever CURL_SSL_BACKEND says. A library built
// with one backend only accepts that one; one built with several takes it for good.
Expected<TlsBackend> pinTlsBackend(void* library) {
  decltype(&::curl_global_sslset) sslset = nullptr;
  // Before 7.56, which is too old anyway, a libcurl has no list to choose from.
  if (!resolve(library, "curl_global_sslset", sslset)) {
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

Expected<CurlLibrary> loadCurlLibrary() {
  void* library = nullptr;
  std::string reasons;
  for (const char* path : curlLibraryPaths()) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      break;
    }
    reasons += (reasons.empty() ? "" : "; ") + loaderError();
  }
  if (library == nullptr) {
    return Failure{"libcurl could not be loaded (" + reasons + ")"};
  }

  CurlLibrary curl{};
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_version_info) versionInfo = nullptr;
  const bool complete = resolve(library, "curl_global_init", globalInit) &&
                        resolve(library, "curl_version_info", versionInfo) &&
                        resolve(library, "curl_easy_init", curl.easyInit) &&
                        resolve(library, "curl_easy_cleanup", curl.easyCleanup) &&
                        resolve(library, "curl_easy_setopt", curl.easySetopt) &&
                        resolve(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                        resolve(library, "curl_easy_strerror", curl.easyStrerror) &&
                        resolve(library, "curl_multi_init", curl.multiInit) &&
                        resolve(library, "curl_multi_cleanup", curl.multiCleanup) &&
                        resolve(library, "curl_multi_add_handle", curl.multiAddHandle) &&
                        resolve(library, "curl_multi_remove_handle", curl.multiRemoveHandle) &&
                        resolve(library, "curl_multi_perform", curl.multiPerform) &&
                        resolve(library, "curl_multi_wait", curl.multiWait) &&
                        resolve(library, "curl_multi_info_read", curl.multiInfoRead) &&
                        resolve(library, "curl_multi_strerror", curl.multiStrerror) &&
                        resolve(library, "curl_slist_append", curl.slistAppend) &&
                        resolve(library, "curl_slist_free_all", curl.slistFreeAll);
  if (!complete) {
    return Failure{"libcurl lacks a function: " + loaderError()};
  }

  // Before curl_version_info and curl_global_init, which settle the backend for good. Its
  // failure is told only once the release is known not to be too old: an old release is
  // the likelier cause, and the one a contestant can act on.
  Expected<TlsBackend> pinned = pinTlsBackend(library);
  const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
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
  if (curl.features.multiPoll && !resolve(library, "curl_multi_poll", curl.multiPoll)) {
    curl.features.multiPoll = false;
  }
  resolve(library, "curl_easy_header", curl.easyHeader);
  if (const CURLcode initialised = globalInit(CURL_GLOBAL_DEFAULT); initialised != CURLE_OK) {
    return Failure{curl.easyStrerror(initialised)};
  }
  return curl;
}

}  // namespace checksum_submit
