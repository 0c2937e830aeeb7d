# Build-time settings chosen by the organisers, checked before anything is built.

set(CHECKSUM_URL "https://submit.zpx.example/api/v1/checksum"
    CACHE STRING "HTTPS address of the contest server's checksum endpoint")
set(SMS_NUMBER "+48000000000"
    CACHE STRING "Organisers' SMS number in international form: +, 2-digit country code, 9 digits")

# Host name labels, an optional port and a path; no user information, query or fragment.
set(_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
if(NOT CHECKSUM_URL MATCHES "^https://${_label}(\\.${_label})*(:[0-9]+)?(/[-A-Za-z0-9._~/%]*)?$")
  message(FATAL_ERROR
    "CHECKSUM_URL must be an https:// address with a host name, an optional port and a path, "
    "such as https://submit.example.org/api/v1/checksum; got \"${CHECKSUM_URL}\"")
endif()
if(CHECKSUM_URL MATCHES "^https://[^/]*:([0-9]+)")
  if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
    message(FATAL_ERROR "CHECKSUM_URL has a port outside 1-65535: \"${CHECKSUM_URL}\"")
  endif()
endif()

if(NOT SMS_NUMBER MATCHES "^\\+[0-9][0-9]([0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9])$")
  message(FATAL_ERROR
    "SMS_NUMBER must be \"+\", a 2-digit country code and a 9-digit national number, "
    "such as +48123456789; got \"${SMS_NUMBER}\"")
endif()
set(SMS_NUMBER_NATIONAL "${CMAKE_MATCH_1}")

# A build with the placeholders, or with names that never resolve on the Internet, still
# builds and runs, yet can't register a checksum anywhere real: say so before it is handed out.
# Reserved test names (.test, .localhost) are what the test builds use on purpose, so they get
# a note; placeholder and documentation names (.example, example.com, .invalid) a warning.
string(REGEX REPLACE "^https://([^/:]+).*$" "\\1" _host "${CHECKSUM_URL}")
string(TOLOWER "${_host}" _host)
set(CHECKSUM_SUBMIT_REAL_SETTINGS ON)
if(_host MATCHES "(^|\\.)(example|invalid)$" OR _host MATCHES "(^|\\.)example\\.(com|net|org)$")
  set(CHECKSUM_SUBMIT_REAL_SETTINGS OFF)
  message(WARNING
    "CHECKSUM_URL is the placeholder or an example address (\"${CHECKSUM_URL}\"): the tool "
    "built with it cannot submit a checksum anywhere real. Set -DCHECKSUM_URL=https://... to "
    "the contest server's checksum endpoint.")
elseif(_host MATCHES "(^|\\.)(test|localhost)$")
  set(CHECKSUM_SUBMIT_REAL_SETTINGS OFF)
  message(STATUS "CHECKSUM_URL names a test host (${_host}): this build submits only to a "
                 "local test server")
endif()
if(SMS_NUMBER_NATIONAL STREQUAL "000000000")
  set(CHECKSUM_SUBMIT_REAL_SETTINGS OFF)
  message(WARNING
    "SMS_NUMBER is the placeholder (\"${SMS_NUMBER}\"): the QR code of the tool built with it "
    "addresses its SMS to no real number. Set -DSMS_NUMBER=+48... to the organisers' number.")
endif()
