// Windows: libcurl is linked in, built with Schannel, Windows' own TLS and root store (see
// scripts/windows-deps.sh): Windows has no libcurl of its own to load.
#include "submission/curl_library.h"

namespace checksum_submit {

Expected<CurlLibrary> loadCurlLibrary() {
  const CurlStart start{::curl_global_init, ::curl_version_info, ::curl_global_sslset};
  CurlLibrary curl{};
  curl.easyInit = ::curl_easy_init;
  curl.easyCleanup = ::curl_easy_cleanup;
  curl.easySetopt = ::curl_easy_setopt;
  curl.easyGetinfo = ::curl_easy_getinfo;
  curl.easyStrerror = ::curl_easy_strerror;
  curl.easyHeader = ::curl_easy_header;
  curl.multiInit = ::curl_multi_init;
  curl.multiCleanup = ::curl_multi_cleanup;
  curl.multiAddHandle = ::curl_multi_add_handle;
  curl.multiRemoveHandle = ::curl_multi_remove_handle;
  curl.multiPerform = ::curl_multi_perform;
  curl.multiWait = ::curl_multi_wait;
  curl.multiPoll = ::curl_multi_poll;
  curl.multiInfoRead = ::curl_multi_info_read;
  curl.multiStrerror = ::curl_multi_strerror;
  curl.slistAppend = ::curl_slist_append;
  curl.slistFreeAll = ::curl_slist_free_all;
  return startCurlLibrary(start, curl);
}

}  // namespace checksum_submit
