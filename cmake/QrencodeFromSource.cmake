# libqrencode built inside the build from its pinned release archive, static, for the
# architectures (both slices of the universal release at once) and the oldest macOS that the
# tool targets. The macOS release needs it so:
# Homebrew's libqrencode.a is built for the macOS (and the processor) Homebrew runs on, and
# with it the binary would claim a minos its code does not keep; the release link, which
# turns the linker's warnings into errors, would refuse it.

include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/SourceArchives.cmake)

set(CHECKSUM_SUBMIT_QRENCODE_VERSION 4.1.1)
# The release archive as its authors publish it. Its SHA-256 is the one that Debian's signed
# source package of qrencode 4.1.1 gives for the same file, which Debian took unchanged.
set(CHECKSUM_SUBMIT_QRENCODE_URL
    "https://fukuchi.org/works/qrencode/qrencode-${CHECKSUM_SUBMIT_QRENCODE_VERSION}.tar.bz2"
    CACHE STRING "Where the build takes libqrencode's release archive from (a mirror, a file://)")
set(CHECKSUM_SUBMIT_QRENCODE_SHA256
    e455d9732f8041cf5b9c388e345a641fd15707860f928e94507b1961256a6923)

# Sets `out` to an imported target of the built libqrencode.a with its header.
function(checksum_submit_qrencode_from_source out)
  find_program(CHECKSUM_SUBMIT_C_COMPILER NAMES cc clang gcc REQUIRED)
  set(flags "-O2")
  if(APPLE)
    foreach(architecture IN LISTS CMAKE_OSX_ARCHITECTURES)
      string(APPEND flags " -arch ${architecture}")
    endforeach()
    if(CMAKE_OSX_DEPLOYMENT_TARGET)
      string(APPEND flags " -mmacosx-version-min=${CMAKE_OSX_DEPLOYMENT_TARGET}")
    endif()
    if(CMAKE_OSX_SYSROOT)
      string(APPEND flags " -isysroot ${CMAKE_OSX_SYSROOT}")
    endif()
  else()
    # Linked into a position-independent executable.
    string(APPEND flags " -fPIC")
  endif()

  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/qrencode)
  set(archive ${prefix}/lib/libqrencode.a)
  checksum_submit_download_options(download)
  ExternalProject_Add(checksum_submit_qrencode_build
    URL "${CHECKSUM_SUBMIT_QRENCODE_URL}"
    URL_HASH SHA256=${CHECKSUM_SUBMIT_QRENCODE_SHA256}
    # The archive's own times, so that make does not take its generated files for stale.
    DOWNLOAD_EXTRACT_TIMESTAMP ON
    ${download}
    PREFIX ${prefix}
    INSTALL_DIR ${prefix}
    # Without dependency tracking, as Apple advises for autoconf builds with several -arch
    # options (its -M options don't go with them); a build from a fresh archive needs none.
    CONFIGURE_COMMAND <SOURCE_DIR>/configure --prefix=<INSTALL_DIR> --disable-shared
                      --enable-static --without-tools --disable-dependency-tracking
                      "CC=${CHECKSUM_SUBMIT_C_COMPILER}" "CFLAGS=${flags}"
    BUILD_COMMAND make
    INSTALL_COMMAND make install
    BUILD_BYPRODUCTS ${archive}
    LOG_CONFIGURE ON
    LOG_BUILD ON
    LOG_INSTALL ON
    LOG_OUTPUT_ON_FAILURE ON)

  # The imported target names its header folder before the build makes it.
  file(MAKE_DIRECTORY ${prefix}/include)
  add_library(checksum_submit_qrencode_source STATIC IMPORTED GLOBAL)
  set_target_properties(checksum_submit_qrencode_source PROPERTIES
    IMPORTED_LOCATION ${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  add_dependencies(checksum_submit_qrencode_source checksum_submit_qrencode_build)
  set(${out} checksum_submit_qrencode_source PARENT_SCOPE)
endfunction()
