# macOS: curl's headers from the SDK, and a universal build that takes nothing of Homebrew's.
#
# The tool loads the system's libcurl when it sends, so it compiles against the declarations
# of that libcurl, the SDK's curl headers, which the compiler finds in the SDK by itself. The
# SDK's include folder is never named with -I: that would put it before libc++'s headers,
# which wrap the C headers there.
#
# Homebrew builds its libraries for the processor and the macOS it runs on (13 and newer
# today), so a build for several processors, the universal release, ignores Homebrew's
# prefixes altogether: it links only the system's libraries and its own libqrencode, and
# makes scdoc from source where no other one is installed. Homebrew stays for the builds
# for the processor at hand: the tests (GoogleTest) and the registry.
if(NOT APPLE)
  return()
endif()

list(LENGTH CMAKE_OSX_ARCHITECTURES _architectures)
if(_architectures GREATER 1)
  list(APPEND CMAKE_IGNORE_PREFIX_PATH /opt/homebrew /usr/local)
endif()

include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <curl/curl.h>
#if LIBCURL_VERSION_NUM < 0x075700
#error older than 7.87
#endif
int main() { return CURLOPT_QUICK_EXIT > 0 ? 0 : 1; }
]] CHECKSUM_SUBMIT_SDK_CURL_HEADERS)
if(NOT CHECKSUM_SUBMIT_SDK_CURL_HEADERS)
  message(FATAL_ERROR
    "The SDK's curl headers (curl/curl.h) are missing or older than 7.87, which the tool "
    "compiles against: install Xcode's command-line tools of macOS 14 or newer "
    "(xcode-select --install, or softwareupdate).")
endif()
# Only for its (empty) include folders: the compiler's own search finds the SDK's headers.
add_library(CURL::libcurl INTERFACE IMPORTED)
