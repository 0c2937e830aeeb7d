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
# makes scdoc from source where no other one is installed. So does a build on Intel, where
# Homebrew is tier 3: a formula loses its Intel bottle when it is revised, and Homebrew then
# builds it and what it needs from source, for a long time or not at all. Homebrew stays
# for a build for Apple silicon alone, for the registry's libraries (scripts/Brewfile); the
# unit tests take GoogleTest from its source archive on every Mac, and the registry is
# built and tested on Apple silicon only.
if(NOT APPLE)
  return()
endif()

if(CMAKE_OSX_ARCHITECTURES)
  set(_processors "${CMAKE_OSX_ARCHITECTURES}")
else()
  set(_processors "${CMAKE_HOST_SYSTEM_PROCESSOR}")
endif()
if(_processors STREQUAL "arm64")
  set(CHECKSUM_SUBMIT_MACOS_HOMEBREW ON)
  # Homebrew's libpq is keg-only: its pkg-config file is not where pkg-config looks.
  list(APPEND CMAKE_PREFIX_PATH /opt/homebrew/opt/libpq)
else()
  set(CHECKSUM_SUBMIT_MACOS_HOMEBREW OFF)
  list(APPEND CMAKE_IGNORE_PREFIX_PATH /opt/homebrew /usr/local)
endif()

if(BUILD_TESTING AND NOT CHECKSUM_SUBMIT_GTEST_SOURCE)
  include(${CMAKE_CURRENT_LIST_DIR}/GoogletestFromSource.cmake)
  checksum_submit_gtest_from_source(CHECKSUM_SUBMIT_GTEST_SOURCE)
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
