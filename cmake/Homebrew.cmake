# On macOS, Homebrew's keg-only formulae (curl) are not linked into its prefix, so
# CMake would not find them, or would take the system's older curl headers instead.
if(APPLE)
  find_program(CHECKSUM_SUBMIT_BREW brew)
  if(CHECKSUM_SUBMIT_BREW)
    foreach(formula IN ITEMS curl qrencode)
      execute_process(COMMAND "${CHECKSUM_SUBMIT_BREW}" --prefix "${formula}"
                      OUTPUT_VARIABLE formula_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed ERROR_QUIET)
      # brew names a formula's prefix even when it is not installed.
      if(NOT failed AND IS_DIRECTORY "${formula_prefix}")
        list(APPEND CMAKE_PREFIX_PATH "${formula_prefix}")
      endif()
    endforeach()
  endif()
endif()
