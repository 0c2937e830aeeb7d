# Where the libraries and tools built from their pinned source archives keep the archives.

# A folder that keeps the archives between builds, e.g. one that CI caches: an archive found
# there with the right SHA-256 is not downloaded again.
set(CHECKSUM_SUBMIT_DOWNLOAD_DIR "$ENV{CHECKSUM_SUBMIT_DOWNLOAD_DIR}" CACHE PATH
    "Where source archives are kept between builds (empty: in the build folder)")

# Sets `out` to the ExternalProject_Add options that put the download there, if anywhere.
function(checksum_submit_download_options out)
  if(CHECKSUM_SUBMIT_DOWNLOAD_DIR)
    set(${out} DOWNLOAD_DIR ${CHECKSUM_SUBMIT_DOWNLOAD_DIR} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
