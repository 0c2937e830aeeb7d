#include "submission/curl_library.h"

namespace checksum_submit {

std::span<const char* const> curlLibraryPaths() {
  // Part of every macOS. Since macOS 11 it lives only in the dynamic linker's shared cache,
  // so it is not a file on disk, yet dlopen finds it.
  static constexpr const char* paths[] = {"/usr/lib/libcurl.4.dylib"};
  return paths;
}

}  // namespace checksum_submit
