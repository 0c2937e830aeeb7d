// Linux and macOS: libcurl loaded when the first submission is sent, from where
// curlLibraryPaths says the platform keeps it.
#include <dlfcn.h>

#include "submission/curl_library.h"

namespace checksum_submit {

namespace {

// Resolves `name` into `slot`; false when the library lacks it.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
  // dlsym gives null for a symbol the library lacks; the cast gives the address the slot's own
  // function-pointer type, and that type decides how later calls through the slot are made.
  slot = reinterpret_cast<Function>(dlsym(library, name));
  return slot != nullptr;
}

// dlerror gives the text of the latest dlopen or dlsym failure and clears it, so each call reports
// only what failed since the previous call; null when nothing did.
std::string loaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

// The handle is never closed: every resolved pointer points into the library and must stay valid
// for as long as it is used.
Expected<CurlLibrary> loadCurlLibrary() {
  void* library = nullptr;
  std::string reasons;
  for (const char* path : curlLibraryPaths()) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      break;
    }
    // Reasons are joined in path order, so two failed paths give "reason one; reason two".
    reasons += (reasons.empty() ? "" : "; ") + loaderError();
  }
  if (library == nullptr) {
    return Failure{"libcurl could not be loaded (" + reasons + ")"};
  }

  // The functions in start are needed only to start libcurl; the rest stay in curl and are
  // returned with it.
  CurlLibrary curl{};
  CurlStart start{};
  const bool complete = resolve(library, "curl_global_init", start.globalInit) &&
                        resolve(library, "curl_version_info", start.versionInfo) &&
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
  // The && chain stops at the first missing name, so dlerror still holds that name's failure.
  if (!complete) {
    return Failure{"libcurl lacks a function: " + loaderError()};
  }
  // Later additions, null in older releases.
  resolve(library, "curl_global_sslset", start.globalSslset);
  // A missing optional function leaves its slot null and is not an error; code using it must check
  // for null.
  resolve(library, "curl_multi_poll", curl.multiPoll);
  resolve(library, "curl_easy_header", curl.easyHeader);
  // startCurlLibrary receives both tables and produces the final result.
  return startCurlLibrary(start, curl);
}

}  // namespace checksum_submit
