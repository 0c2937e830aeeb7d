# The Windows build (cmake/MinGW-w64.cmake, preset windows-release): one self-contained
# checksum-submit.exe that imports only Windows' own DLLs. libcurl, nghttp2 and libqrencode
# come static from scripts/windows-deps.sh, zlib from Debian's libz-mingw-w64-dev, the C and
# C++ runtimes' static archives from MinGW-w64.

# The resource compiler, for the program's manifest.
enable_language(RC)

set(CHECKSUM_SUBMIT_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps"
    CACHE PATH "Prefix of the libraries built by scripts/windows-deps.sh")
if(NOT EXISTS "${CHECKSUM_SUBMIT_WINDOWS_DEPS}/lib/libcurl.a")
  message(FATAL_ERROR "No Windows libraries in ${CHECKSUM_SUBMIT_WINDOWS_DEPS}: "
                      "run scripts/windows-deps.sh first")
endif()
list(APPEND CMAKE_PREFIX_PATH "${CHECKSUM_SUBMIT_WINDOWS_DEPS}")
# pkg-config (libqrencode) reads only the prefix's files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${CHECKSUM_SUBMIT_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static archives only, never the import libraries of DLLs (libz.dll.a beside libz.a).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Every program static: the unit tests too, so that Wine needs no MinGW-w64 DLLs either.
add_link_options(-static)

# libcurl and what it needs, as its libcurl.pc lists them: Schannel and its certificate
# store (secur32, crypt32), CNG (bcrypt), Winsock (ws2_32), IDN (normaliz).
add_library(checksum_windows_curl INTERFACE)
target_compile_definitions(checksum_windows_curl INTERFACE CURL_STATICLIB)
target_include_directories(checksum_windows_curl INTERFACE
                           "${CHECKSUM_SUBMIT_WINDOWS_DEPS}/include")
target_link_libraries(checksum_windows_curl INTERFACE
  "${CHECKSUM_SUBMIT_WINDOWS_DEPS}/lib/libcurl.a"
  "${CHECKSUM_SUBMIT_WINDOWS_DEPS}/lib/libnghttp2.a"
  ZLIB::ZLIB ws2_32 bcrypt crypt32 secur32 advapi32 normaliz)

# The program's entry takes its arguments in UTF-16 (wmain). Its manifest lets paths past
# 260 characters through where the system allows them (longPathAware).
function(checksum_windows_program target)
  target_link_options(${target} PRIVATE -municode)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/packaging/windows/checksum-submit.rc")
  set_property(SOURCE "${PROJECT_SOURCE_DIR}/packaging/windows/checksum-submit.rc" APPEND
               PROPERTY OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/checksum-submit.manifest")
endfunction()
