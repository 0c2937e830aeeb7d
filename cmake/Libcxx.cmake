# A clang build with libc++ needs the libc++ of that clang's own version, which clang finds
# beside itself (Debian's libc++-N-dev, in /usr/lib/llvm-N). Debian's libc++ packages of
# different versions replace one another: where a newer one took the place of clang's own,
# clang falls back to the headers in /usr/include/c++/v1, the newer version's, and no file
# compiles. That is said at once instead, with the packages that mend it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
  string(REGEX MATCH "^[0-9]+" _clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  if(IS_DIRECTORY "/usr/lib/llvm-${_clang_major}"
     AND NOT IS_DIRECTORY "/usr/lib/llvm-${_clang_major}/include/c++/v1")
    message(FATAL_ERROR
      "clang ${_clang_major} has no libc++ of its own version: install "
      "libc++-${_clang_major}-dev and libc++abi-${_clang_major}-dev (they replace a libc++ "
      "of another version)")
  endif()
endif()
