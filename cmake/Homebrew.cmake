# On macOS, Homebrew's keg-only formulae (curl) are not linked into its prefix, so CMake would
# not find them, or would take the system's older curl headers instead.
#
# The Homebrew must be one for the processor the build targets: an Apple-silicon Homebrew
# (/opt/homebrew) has arm64 libraries only, which an x86-64 build cannot link. On Apple
# silicon the x86-64 release therefore takes the x86-64 Homebrew in /usr/local, run under
# Rosetta 2 (`arch -x86_64`); every library of the formulae it links is checked with
# `lipo -archs` here, so that the wrong one stops the configuration with a message instead
# of the link with a list of undefined symbols.
if(APPLE)
  # An x86-64 build looks in /usr/local first, an arm64 one in /opt/homebrew.
  if(CMAKE_OSX_ARCHITECTURES STREQUAL "x86_64")
    set(_brew_hints /usr/local/bin)
  else()
    set(_brew_hints /opt/homebrew/bin)
  endif()
  find_program(CHECKSUM_SUBMIT_BREW brew HINTS ${_brew_hints} NO_DEFAULT_PATH)
  find_program(CHECKSUM_SUBMIT_BREW brew)
  if(CHECKSUM_SUBMIT_BREW)
    # CMake searches its own prefix, and pkg-config lists its own Homebrew's libraries: both
    # must come from the Homebrew of the target's processor.
    get_filename_component(_brew_bin "${CHECKSUM_SUBMIT_BREW}" DIRECTORY)
    if(CMAKE_OSX_ARCHITECTURES STREQUAL "x86_64" AND CMAKE_COMMAND MATCHES "^/opt/homebrew/")
      message(FATAL_ERROR
        "This x86-64 build runs the Apple-silicon Homebrew's CMake (${CMAKE_COMMAND}), which "
        "searches /opt/homebrew, whose libraries are arm64 only. Run it from the x86-64 "
        "Homebrew in /usr/local, under arch -x86_64 with /usr/local/bin first in PATH; see "
        "the macOS section of doc/building.md.")
    endif()
    find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf HINTS "${_brew_bin}"
                 NO_DEFAULT_PATH)
    # cli11 and nlohmann-json are headers only; curl gives its headers only, the tool loads
    # the system's libcurl when it sends. A static build makes its own libqrencode.
    set(_formulae curl)
    set(_linked_formulae)
    if(NOT CHECKSUM_SUBMIT_STATIC_LIBS)
      list(APPEND _linked_formulae qrencode)
    endif()
    # Declared later, on by default.
    if(NOT DEFINED CHECKSUM_SUBMIT_REGISTRY OR CHECKSUM_SUBMIT_REGISTRY)
      list(APPEND _linked_formulae libmicrohttpd)
    endif()
    if(BUILD_TESTING)
      list(APPEND _linked_formulae googletest)
    endif()
    foreach(formula IN LISTS _formulae _linked_formulae)
      execute_process(COMMAND "${CHECKSUM_SUBMIT_BREW}" --prefix "${formula}"
                      OUTPUT_VARIABLE formula_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed ERROR_QUIET)
      # brew names a formula's prefix even when it is not installed.
      if(failed OR NOT IS_DIRECTORY "${formula_prefix}")
        continue()
      endif()
      list(APPEND CMAKE_PREFIX_PATH "${formula_prefix}")
      if(NOT formula IN_LIST _linked_formulae OR NOT CMAKE_OSX_ARCHITECTURES)
        continue()
      endif()
      file(GLOB _libraries "${formula_prefix}/lib/*.a" "${formula_prefix}/lib/*.dylib")
      foreach(library IN LISTS _libraries)
        execute_process(COMMAND lipo -archs "${library}" OUTPUT_VARIABLE _archs
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
        separate_arguments(_archs UNIX_COMMAND "${_archs}")
        foreach(architecture IN LISTS CMAKE_OSX_ARCHITECTURES)
          if(failed OR NOT architecture IN_LIST _archs)
            message(FATAL_ERROR
              "${library} is built for \"${_archs}\", not for ${architecture}, which this "
              "build targets (CMAKE_OSX_ARCHITECTURES). Homebrew builds for the processor it "
              "runs on: on Apple silicon the x86-64 build needs the x86-64 Homebrew in "
              "/usr/local, installed and run under Rosetta 2 (arch -x86_64 /bin/bash, then "
              "the Homebrew installer), with /usr/local/bin before /opt/homebrew/bin in PATH; "
              "see the macOS section of doc/building.md. Homebrew used here: ${CHECKSUM_SUBMIT_BREW}")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endif()
endif()
