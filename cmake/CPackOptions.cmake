# Read by CPack once per generator. Two kinds of package come from one build:
# - by default the contestants' packages: only the Debian package carries the Debian-only
#   files (component "debian"); the archives hold what a plain `cmake --install` installs
#   and the licence (component "archive");
# - with -D CPACK_CHECKSUM_PACKAGE=checksum-registry, the organisers' Debian package of the
#   registry (component "registry"), which the contestants' packages never hold.
if(CPACK_CHECKSUM_PACKAGE STREQUAL "checksum-registry")
  if(NOT CPACK_GENERATOR STREQUAL "DEB")
    message(FATAL_ERROR "checksum-registry is packaged for Debian only: cpack -G DEB")
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL registry)
  set(CPACK_PACKAGE_NAME checksum-registry)
  set(CPACK_DEBIAN_PACKAGE_NAME checksum-registry)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "register the checksums of ZPX contest solutions for the organisers")
  # Lines under 80 columns, as Debian's control file wants them.
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "checksum-registry is the organisers' side of checksum-submit: it receives\n"
    "the checksums contestants post over HTTPS (behind nginx), imports the SMS\n"
    "declarations a gateway collected, and after the contest tells for each\n"
    "solution file whether it was registered before the deadline. It keeps an\n"
    "SQLite database, or a PostgreSQL one that commits to a synchronous standby,\n"
    "takes consistent backups while serving and shows the jury a live status\n"
    "page.\n"
    "The package ships a sandboxed systemd unit, checksum-registry.service, and\n"
    "an nginx example; installing it neither enables nor starts the service.")
  # The service's user is made by systemd-sysusers.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nginx-light | nginx")
  # libpq5 comes from the program's own libraries (shlibdeps); the clients are the
  # runbook's tools for looking into either database.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3, postgresql-client")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CPACK_CHECKSUM_REGISTRY_CONTROL})
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified archive)
endif()
