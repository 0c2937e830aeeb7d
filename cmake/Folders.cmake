# Each folder of src/ (and of src/registry/) is one static library, and the libraries link in
# the order of the layers (util, common, console, submission, the tool; util, common, the
# registry's store, formats, http and commands). A folder's headers are reachable as
# "<folder>/name.h" only through a directory of its own in the build tree, which the library
# hands to those that link it, so an include against that order does not compile.
function(checksum_folder_library name folder)
  set(include_root "${CMAKE_BINARY_DIR}/include/${folder}")
  get_filename_component(link_parent "${include_root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${include_root}/${folder}" SYMBOLIC)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${include_root}")
  target_compile_options(${name} PRIVATE ${CHECKSUM_SUBMIT_WARNINGS})
endfunction()
