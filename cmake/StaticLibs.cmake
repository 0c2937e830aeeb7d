# Static linking of the libraries the tool needs on every run, so that a contestant's machine
# needs nothing but the system: libqrencode where its static archive exists, nettle (whose
# SHA-256 alone the tool uses), and GCC's C++ runtime. It also spares the dynamic loader most
# of its work at start-up. zlib stays shared: it is part of every macOS and Linux system, and
# lintian refuses a Debian package that carries its own copy.
option(CHECKSUM_SUBMIT_STATIC_LIBS
       "Link libqrencode and nettle (where static archives exist) and GCC's C++ runtime statically"
       OFF)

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

# Sets `out` to what links nettle: its static archive (Debian's nettle-dev has one) into a
# program whose CHECKSUM_SUBMIT_STATIC_NETTLE property is set, when static linking is asked
# for, else pkg-config's target. The property is read on the program being linked, so the
# library both programs share links the archive into the tool and keeps the shared nettle
# in the registry, whose hogweed loads that one anyway.
function(checksum_submit_nettle_library out)
  if(CHECKSUM_SUBMIT_STATIC_LIBS)
    find_library(CHECKSUM_SUBMIT_NETTLE_ARCHIVE NAMES libnettle.a HINTS ${NETTLE_LIBRARY_DIRS})
    if(CHECKSUM_SUBMIT_NETTLE_ARCHIVE)
      add_library(checksum_submit_nettle_static INTERFACE)
      target_include_directories(checksum_submit_nettle_static INTERFACE ${NETTLE_INCLUDE_DIRS})
      target_link_libraries(checksum_submit_nettle_static INTERFACE
                            "${CHECKSUM_SUBMIT_NETTLE_ARCHIVE}")
      set(${out}
          "$<IF:$<BOOL:$<TARGET_PROPERTY:CHECKSUM_SUBMIT_STATIC_NETTLE>>,checksum_submit_nettle_static,PkgConfig::NETTLE>"
          PARENT_SCOPE)
      return()
    endif()
    message(STATUS "No static libnettle: the tool needs the shared one at run time")
  endif()
  set(${out} PkgConfig::NETTLE PARENT_SCOPE)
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
