# GoogleTest built inside the build from its pinned source archive, for the unit tests on a
# Mac: Homebrew's is built for one processor, and on Intel Homebrew may have to build it
# first (cmake/Macos.cmake). The same release as Debian 12's googletest, whose sources the
# libc++ build on Linux compiles (/usr/src/googletest), so Linux compiles this code too.

include(FetchContent)
include(${CMAKE_CURRENT_LIST_DIR}/SourceArchives.cmake)

set(CHECKSUM_SUBMIT_GTEST_VERSION 1.12.1)
# The source archive of Debian's package googletest 1.12.1-0.2, with the SHA-256 that the
# package's signed .dsc gives for it.
set(CHECKSUM_SUBMIT_GTEST_URL
    "https://deb.debian.org/debian/pool/main/g/googletest/googletest_${CHECKSUM_SUBMIT_GTEST_VERSION}.orig.tar.gz"
    CACHE STRING "Where the build takes GoogleTest's source archive from (a mirror, a file://)")
set(CHECKSUM_SUBMIT_GTEST_SHA256
    81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2)

# Sets `out` to the folder of GoogleTest's sources, unpacked when configuring.
function(checksum_submit_gtest_from_source out)
  set(source ${CMAKE_BINARY_DIR}/googletest-source)
  checksum_submit_download_options(download)
  FetchContent_Populate(checksum_submit_googletest
    QUIET
    URL "${CHECKSUM_SUBMIT_GTEST_URL}"
    URL_HASH SHA256=${CHECKSUM_SUBMIT_GTEST_SHA256}
    DOWNLOAD_EXTRACT_TIMESTAMP ON
    ${download}
    SOURCE_DIR ${source}
    SUBBUILD_DIR ${CMAKE_BINARY_DIR}/googletest-download)
  set(${out} ${source} PARENT_SCOPE)
endfunction()
