// A stand-in for libcurl.so.4 that tells the tool what Apple's libcurl tells it (release,
// list of TLS backends, which options its backend refuses) and forwards every call to a real
// libcurl, so that the exchange itself is real. Built by the end-to-end tests; the dynamic
// loader finds it first through LD_LIBRARY_PATH.
//
// Set by the test, read here (never by the tool):
//   STAND_IN_LIBCURL_REAL    path of the real libcurl to forward to
//   STAND_IN_LIBCURL_MODE    macos-11 (curl 7.64.1), macos-15 (curl 8.7.1): Secure Transport
//                            listed first, LibreSSL second and the default; secure-transport-
//                            only (8.7.1, no folder of roots); too-old (7.60.0, one backend,
//                            no list, as releases before 7.61 answer)
//   STAND_IN_LIBCURL_REPORT  file to which one line is appended for each event: "pinned
//                            NAME", "initialised NAME" (the backend in effect), "refused
//                            OPTION"
//   CURL_SSL_BACKEND         as libcurl reads it: the backend in effect when none is pinned

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

curl_ssl_backend secureTransport{CURLSSLBACKEND_SECURETRANSPORT, "secure-transport"};
curl_ssl_backend libreSsl{CURLSSLBACKEND_OPENSSL, "openssl"};
const curl_ssl_backend* appleBackends[] = {&secureTransport, &libreSsl, nullptr};
const curl_ssl_backend* secureTransportOnly[] = {&secureTransport, nullptr};

struct Mode {
  const char* name;
  unsigned version;
  const char* versionText;
  const curl_ssl_backend** backends;  // null: an old release that gives no list
  const curl_ssl_backend* byDefault;
};

const Mode modes[] = {
    {"macos-11", 0x074001, "7.64.1", appleBackends, &libreSsl},
    {"macos-15", 0x080701, "8.7.1", appleBackends, &libreSsl},
    {"secure-transport-only", 0x080701, "8.7.1", secureTransportOnly, &secureTransport},
    {"too-old", 0x073c00, "7.60.0", nullptr, &libreSsl},
};

const Mode& mode() {
  static const Mode* chosen = [] {
    const char* name = std::getenv("STAND_IN_LIBCURL_MODE");
    for (const Mode& candidate : modes) {
      if (name != nullptr && std::strcmp(name, candidate.name) == 0) {
        return &candidate;
      }
    }
    std::fprintf(stderr, "stand-in libcurl: unknown STAND_IN_LIBCURL_MODE\n");
    std::abort();
  }();
  return *chosen;
}

void report(const char* event, const char* what) {
  const char* path = std::getenv("STAND_IN_LIBCURL_REPORT");
  if (path == nullptr) {
    return;
  }
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %s\n", event, what);
    std::fclose(file);
  }
}

void* real() {
  static void* library = [] {
    void* opened = dlopen(std::getenv("STAND_IN_LIBCURL_REAL"), RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
      std::fprintf(stderr, "stand-in libcurl: %s\n", dlerror());
      std::abort();
    }
    return opened;
  }();
  return library;
}

template <typename Function>
Function forward(Function, const char* name) {
  return reinterpret_cast<Function>(dlsym(real(), name));
}
#define REAL(function) forward(&::function, #function)

const curl_ssl_backend* pinned = nullptr;

}  // namespace

extern "C" {

CURLsslset curl_global_sslset(curl_sslbackend id, const char*, const curl_ssl_backend*** avail) {
  const Mode& current = mode();
  if (current.backends == nullptr) {
    // As releases before 7.61 answer in a build with one backend: no list.
    return CURLSSLSET_TOO_LATE;
  }
  if (avail != nullptr) {
    *avail = current.backends;
  }
  if (id == CURLSSLBACKEND_NONE) {
    return CURLSSLSET_OK;
  }
  for (const curl_ssl_backend** backend = current.backends; *backend != nullptr; ++backend) {
    if ((*backend)->id == id) {
      pinned = *backend;
      report("pinned", pinned->name);
      return CURLSSLSET_OK;
    }
  }
  return CURLSSLSET_UNKNOWN_BACKEND;
}

CURLcode curl_global_init(long flags) {
  const curl_ssl_backend* inEffect = pinned;
  if (inEffect == nullptr) {
    inEffect = mode().byDefault;
    const char* named = std::getenv("CURL_SSL_BACKEND");
    for (const curl_ssl_backend** backend = mode().backends;
         named != nullptr && backend != nullptr && *backend != nullptr; ++backend) {
      if (std::strcmp((*backend)->name, named) == 0) {
        inEffect = *backend;
      }
    }
  }
  report("initialised", inEffect->name);
  pinned = inEffect;
  return REAL(curl_global_init)(flags);
}

curl_version_info_data* curl_version_info(CURLversion age) {
  static curl_version_info_data told;
  told = *REAL(curl_version_info)(age);
  told.version = mode().versionText;
  told.version_num = mode().version;
  told.ssl_version = "(SecureTransport) LibreSSL/3.3.6";
  return &told;
}

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  CURLcode result = CURLE_OK;
  const bool folderOfRoots = option == CURLOPT_CAPATH || option == CURLOPT_PROXY_CAPATH;
  if (folderOfRoots && pinned == &secureTransport) {
    // As libcurl 7.87 and later refuse it where the backend has no folder of roots.
    report("refused", option == CURLOPT_CAPATH ? "CURLOPT_CAPATH" : "CURLOPT_PROXY_CAPATH");
    result = CURLE_NOT_BUILT_IN;
  } else if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = REAL(curl_easy_setopt)(easy, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Object and function pointers travel alike on the platforms the tests run on.
    result = REAL(curl_easy_setopt)(easy, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = REAL(curl_easy_setopt)(easy, option, va_arg(arguments, curl_off_t));
  } else {
    result = REAL(curl_easy_setopt)(easy, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  va_list arguments;
  va_start(arguments, info);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  return REAL(curl_easy_getinfo)(easy, info, out);
}

CURL* curl_easy_init() {
  return REAL(curl_easy_init)();
}
void curl_easy_cleanup(CURL* easy) {
  REAL(curl_easy_cleanup)(easy);
}
const char* curl_easy_strerror(CURLcode code) {
  return REAL(curl_easy_strerror)(code);
}
CURLHcode curl_easy_header(CURL* easy, const char* name, size_t index, unsigned origin, int request,
                           curl_header** header) {
  return REAL(curl_easy_header)(easy, name, index, origin, request, header);
}
CURLM* curl_multi_init() {
  return REAL(curl_multi_init)();
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
  return REAL(curl_multi_cleanup)(multi);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return REAL(curl_multi_add_handle)(multi, easy);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return REAL(curl_multi_remove_handle)(multi, easy);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return REAL(curl_multi_perform)(multi, running);
}
CURLMcode curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout,
                          int* ready) {
  return REAL(curl_multi_wait)(multi, extra, count, timeout, ready);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout,
                          int* ready) {
  return REAL(curl_multi_poll)(multi, extra, count, timeout, ready);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return REAL(curl_multi_info_read)(multi, queued);
}
const char* curl_multi_strerror(CURLMcode code) {
  return REAL(curl_multi_strerror)(code);
}
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return REAL(curl_slist_append)(list, text);
}
void curl_slist_free_all(curl_slist* list) {
  REAL(curl_slist_free_all)(list);
}

}  // extern "C"
