# scdoc, which turns the manual pages into roff, built inside the build from its pinned
# source archive where none is installed: the macOS release takes nothing of Homebrew's, and
# needs only Xcode's command-line tools (a C compiler and make) besides CMake. It runs on the
# build machine only, so it is built for that machine alone.

include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/SourceArchives.cmake)

set(CHECKSUM_SUBMIT_SCDOC_VERSION 1.11.2)
# The source archive of Debian's package scdoc 1.11.2-1, with the SHA-256 that the package's
# signed .dsc gives for it.
set(CHECKSUM_SUBMIT_SCDOC_URL
    "https://deb.debian.org/debian/pool/main/s/scdoc/scdoc_${CHECKSUM_SUBMIT_SCDOC_VERSION}.orig.tar.gz"
    CACHE STRING "Where the build takes scdoc's source archive from (a mirror, a file://)")
set(CHECKSUM_SUBMIT_SCDOC_SHA256
    e9ff9981b5854301789a6778ee64ef1f6d1e5f4829a9dd3e58a9a63eacc2e6f0)

# Sets `program` to the scdoc that the build makes and `target` to the target that makes it.
function(checksum_submit_scdoc_from_source program target)
  find_program(CHECKSUM_SUBMIT_C_COMPILER NAMES cc clang gcc REQUIRED)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/scdoc/source)
  checksum_submit_download_options(download)
  ExternalProject_Add(checksum_submit_scdoc_build
    URL "${CHECKSUM_SUBMIT_SCDOC_URL}"
    URL_HASH SHA256=${CHECKSUM_SUBMIT_SCDOC_SHA256}
    DOWNLOAD_EXTRACT_TIMESTAMP ON
    ${download}
    PREFIX ${CMAKE_CURRENT_BINARY_DIR}/scdoc
    SOURCE_DIR ${source}
    BUILD_IN_SOURCE ON
    CONFIGURE_COMMAND ""
    # Its Makefile links statically, which macOS does not offer. It also compiles with
    # -pedantic -Werror, and since clang 15 -pedantic warns of a declaration without a
    # prototype, as its include/str.h has (str_create()): a warning, not the build's end.
    BUILD_COMMAND make scdoc "CC=${CHECKSUM_SUBMIT_C_COMPILER}" "LDFLAGS="
                  "CFLAGS=-O2 -Wno-error=strict-prototypes"
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${source}/scdoc
    LOG_BUILD ON
    LOG_OUTPUT_ON_FAILURE ON)
  set(${program} ${source}/scdoc PARENT_SCOPE)
  set(${target} checksum_submit_scdoc_build PARENT_SCOPE)
endfunction()
