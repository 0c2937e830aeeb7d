# Static linking of the libraries the tool needs on every run, so that a contestant's machine
# needs nothing but the system: libqrencode where its static archive exists, and GCC's C++
# runtime. It also spares the dynamic loader most of its work at start-up. zlib and nettle
# stay shared: they are part of every macOS (zlib) and Debian system, and Debian's policy
# forbids a package to carry its own copy.
option(CHECKSUM_SUBMIT_STATIC_LIBS
       "Link libqrencode (where a static archive exists) and GCC's C++ runtime statically" OFF)

# Sets `out` to what links libqrencode: its static archive when static linking is asked for
# and the archive is installed (Homebrew has one, Debian does not), else pkg-config's target.
function(checksum_submit_qrencode_library out)
  if(CHECKSUM_SUBMIT_STATIC_LIBS)
    find_library(CHECKSUM_SUBMIT_QRENCODE_ARCHIVE NAMES libqrencode.a
                 HINTS ${QRENCODE_LIBRARY_DIRS})
    if(CHECKSUM_SUBMIT_QRENCODE_ARCHIVE)
      add_library(checksum_submit_qrencode INTERFACE)
      target_include_directories(checksum_submit_qrencode INTERFACE ${QRENCODE_INCLUDE_DIRS})
      target_link_libraries(checksum_submit_qrencode INTERFACE
                            "${CHECKSUM_SUBMIT_QRENCODE_ARCHIVE}")
      set(${out} checksum_submit_qrencode PARENT_SCOPE)
      return()
    endif()
    message(STATUS "No static libqrencode: the tool needs the shared one at run time")
  endif()
  set(${out} PkgConfig::QRENCODE PARENT_SCOPE)
endfunction()

# Links GCC's C++ runtime into `target` when static linking is asked for; clang with libc++
# and Apple's toolchain keep the system's runtime.
function(checksum_submit_static_runtime target)
  if(CHECKSUM_SUBMIT_STATIC_LIBS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # macOS: the release link fails on any warning of the linker, among them "was built for
  # newer macOS version than being linked", so the binary's minos can't claim an older macOS
  # than its code runs on.
  if(APPLE AND CHECKSUM_SUBMIT_STATIC_LIBS)
    target_link_options(${target} PRIVATE LINKER:-fatal_warnings)
  endif()
endfunction()
