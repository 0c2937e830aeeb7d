#!/usr/bin/env bash
# Prints Debian's hardening flags, as its own packages are built with, for the build of this
# checkout: `scripts/debian-hardening.sh CXXFLAGS` (with the preprocessor's) or LDFLAGS.
# Nothing where dpkg-buildflags is missing (macOS). The registry's package is built with them
# (scripts/release-build.sh), and so is the build that scripts/test.sh tests it in.
set -euo pipefail
# dpkg-buildflags maps the current folder's path out of the objects: the checkout's, always.
cd "$(dirname "$0")/.."
command -v dpkg-buildflags >/dev/null || exit 0
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
# Without -g: the packages are stripped (CPACK_STRIP_FILES), and debug information would
# only slow the builds down.
export DEB_CXXFLAGS_MAINT_STRIP="-g"
case "${1:-}" in
  CXXFLAGS) echo "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" ;;
  LDFLAGS) dpkg-buildflags --get LDFLAGS ;;
  *) echo "usage: $0 CXXFLAGS|LDFLAGS" >&2; exit 2 ;;
esac
