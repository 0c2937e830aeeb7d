# What `cmake --install` puts where, the manual pages it installs, and the packages CPack
# makes of that: a Debian package and a .tar.gz on Linux, a .tar.gz on macOS.

include(GNUInstallDirs)

set(CHECKSUM_SUBMIT_MAINTAINER "checksum-submit maintainers <maintainers@users.noreply.c-seed-3bd224ba.example>"
    CACHE STRING "Maintainer named in the packages: \"Name <e-mail>\"")

# Manual pages, English and Polish, written in scdoc and configured with this build's server
# and number, since those are what a contestant must know when something fails. Made where
# scdoc is installed. A release needs them: where none is installed (the macOS release
# ignores Homebrew's), it makes its own scdoc.
option(CHECKSUM_SUBMIT_MANUAL_PAGES
       "Always make the manual pages, building scdoc where none is installed" OFF)
find_program(SCDOC scdoc)
set(_scdoc_target)
if(NOT SCDOC AND CHECKSUM_SUBMIT_MANUAL_PAGES)
  include(cmake/ScdocFromSource.cmake)
  checksum_submit_scdoc_from_source(SCDOC _scdoc_target)
elseif(NOT SCDOC)
  message(STATUS "scdoc not found: the manual pages are skipped")
endif()
find_program(GZIP gzip REQUIRED)

# Underscores are markup in scdoc; the check of CHECKSUM_URL lets no asterisk through.
string(REPLACE "_" "\\_" CHECKSUM_URL_SCD "${CHECKSUM_URL}")
if(CHECKSUM_SUBMIT_REAL_SETTINGS)
  set(PLACEHOLDER_NOTE_EN "")
  set(PLACEHOLDER_NOTE_PL "")
else()
  set(PLACEHOLDER_NOTE_EN "\n\n*This build carries placeholder or test settings: it cannot register a checksum anywhere real.*")
  set(PLACEHOLDER_NOTE_PL "\n\n*Ta wersja ma ustawienia zastępcze lub testowe: nie zgłosi sumy kontrolnej nigdzie naprawdę.*")
endif()

# Makes the manual page of `program` in `language` (en or pl) from its scdoc source,
# configured with this build's variables, and installs it gzipped; further arguments go to
# install() (a component). Nothing without scdoc.
function(checksum_manual_page program language source)
  if(NOT SCDOC)
    return()
  endif()
  if(language STREQUAL "en")
    set(_destination ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(_destination ${CMAKE_INSTALL_MANDIR}/${language}/man1)
  endif()
  set(_page ${CMAKE_CURRENT_BINARY_DIR}/man/${language}/${program}.1)
  configure_file(${source} ${_page}.scd @ONLY)
  add_custom_command(
    OUTPUT ${_page} ${_page}.gz
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DGZIP=${GZIP} -DINPUT=${_page}.scd
            -DOUTPUT=${_page} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ScdocToMan.cmake
    DEPENDS ${_page}.scd ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ScdocToMan.cmake ${_scdoc_target}
    COMMENT "Generating the ${language} manual page of ${program}"
    VERBATIM)
  add_custom_target(man_${program}_${language} ALL DEPENDS ${_page} ${_page}.gz)
  install(FILES ${_page}.gz DESTINATION ${_destination} ${ARGN})
endfunction()

checksum_manual_page(checksum-submit en doc/checksum-submit.1.scd.in)
checksum_manual_page(checksum-submit pl doc/checksum-submit.pl.1.scd.in)

install(TARGETS checksum-submit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Beside the README, the page for the package's reader.
install(FILES README.md doc/contestants.pl.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The archives carry the licence as it is; the Debian package has it in its copyright file.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT archive EXCLUDE_FROM_ALL)

# The organisers' registry is the component "registry", left out of a plain install and of
# the contestants' packages; `cpack -G DEB -D CPACK_CHECKSUM_PACKAGE=checksum-registry` makes
# its own Debian package of it (cmake/CPackOptions.cmake).
if(CHECKSUM_SUBMIT_REGISTRY)
  set(_registry_install COMPONENT registry EXCLUDE_FROM_ALL)
  set(_registry_files ${CMAKE_CURRENT_SOURCE_DIR}/packaging/registry)
  set(_registry_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/checksum-registry)
  install(TARGETS checksum-registry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${_registry_install})
  checksum_manual_page(checksum-registry en doc/checksum-registry.1.scd ${_registry_install})
  checksum_manual_page(checksum-registry pl doc/checksum-registry.pl.1.scd ${_registry_install})
  # Where Debian 12's systemd looks: units under /lib, users under /usr/lib, options in /etc.
  install(FILES ${_registry_files}/checksum-registry.service
          DESTINATION /lib/systemd/system ${_registry_install})
  install(FILES ${_registry_files}/checksum-registry.sysusers
          DESTINATION lib/sysusers.d RENAME checksum-registry.conf ${_registry_install})
  install(FILES ${_registry_files}/checksum-registry.default
          DESTINATION /etc/default RENAME checksum-registry ${_registry_install})
  install(FILES ${_registry_files}/nginx.conf ${_registry_files}/checksum-registry-backup.service
                ${_registry_files}/checksum-registry-backup.timer
          DESTINATION ${_registry_doc}/examples ${_registry_install})
  install(FILES README.md doc/organisers.md packaging/debian/copyright
          DESTINATION ${_registry_doc} ${_registry_install})
  set(CPACK_CHECKSUM_REGISTRY_CONTROL
      ${_registry_files}/conffiles ${_registry_files}/postinst ${_registry_files}/postrm)
endif()

set(CPACK_PACKAGE_NAME checksum-submit)
set(CPACK_PACKAGE_VENDOR "ZPX")
set(CPACK_PACKAGE_CONTACT "${CHECKSUM_SUBMIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "register the checksum of a ZPX contest solution by SMS or HTTPS")
# One paragraph of lines under 80 columns, as Debian's control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "checksum-submit computes the SHA-256 checksum of a contestant's solution\n"
  "file, draws a QR code that a phone turns into a ready-made SMS to the\n"
  "organisers, and on request sends the checksum to the contest server over\n"
  "HTTPS. The file itself never leaves the machine.\n"
  "This build submits to ${CHECKSUM_URL}\n"
  "and addresses SMS to ${SMS_NUMBER}.")
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" _platform)
# macOS: named after the processors the binary is built for, not the build host's; the
# release, for both kinds of Mac, is "universal".
if(APPLE AND CMAKE_OSX_ARCHITECTURES MATCHES ";")
  set(_platform "darwin-universal")
elseif(APPLE AND CMAKE_OSX_ARCHITECTURES)
  set(_platform "darwin-${CMAKE_OSX_ARCHITECTURES}")
endif()
string(REPLACE "darwin" "macos" _platform "${_platform}")
set(CPACK_PACKAGE_FILE_NAME "checksum-submit-${PROJECT_VERSION}-${_platform}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR TGZ)
find_program(DPKG_DEB dpkg-deb)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND DPKG_DEB)
  list(PREPEND CPACK_GENERATOR DEB)

  # Debian wants a copyright file and a changelog beside every package's documentation; they
  # belong to the Debian packages only, so a plain install leaves them out.
  string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  # Configures the changelog `template` into `folder` under debian/ and compresses it as
  # Debian wants it, by the target `target`; sets `<target>_FILE` to the compressed file.
  function(checksum_debian_changelog target template folder)
    set(_changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/${folder}/changelog)
    configure_file(${template} ${_changelog} @ONLY)
    add_custom_command(
      OUTPUT ${_changelog}.gz
      COMMAND ${GZIP} -9 -n -f -k ${_changelog}
      DEPENDS ${_changelog}
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${_changelog}.gz)
    set(${target}_FILE ${_changelog}.gz PARENT_SCOPE)
  endfunction()

  checksum_debian_changelog(debian_changelog packaging/debian/changelog.in checksum-submit)
  install(FILES packaging/debian/copyright ${debian_changelog_FILE}
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  if(CHECKSUM_SUBMIT_REGISTRY)
    checksum_debian_changelog(debian_registry_changelog packaging/registry/changelog.in
                              checksum-registry)
    install(FILES ${debian_registry_changelog_FILE}
            DESTINATION ${_registry_doc} ${_registry_install})
  endif()
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is needed at run time even where it is not a link-time dependency (loaded when a
# submission is sent), which dpkg-shlibdeps can't see; the root certificates are needed to
# trust the contest server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 | libcurl3-gnutls")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackOptions.cmake)

include(CPack)
