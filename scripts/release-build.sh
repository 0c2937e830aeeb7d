#!/usr/bin/env bash
# One release build, for scripts/release.sh, which runs it on macOS on the machine itself and
# on Linux inside the Debian 11 system it makes:
#   scripts/release-build.sh [--registry] BUILD_DIR PRESET [CMAKE_SETTING...]
# A clean build in BUILD_DIR from the configure preset with the settings given, its unit
# tests, then the packages in BUILD_DIR/packages: the contestants' checksum-submit packages,
# or with --registry only the organisers' checksum-registry Debian package.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
registry=false
if [ "${1:-}" = --registry ]; then
  registry=true
  shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [--registry] BUILD_DIR PRESET [CMAKE_SETTING...]" >&2; exit 2; }
build="$1"
preset="$2"
shift 2

# On Debian, the distribution's hardening flags, as its own packages are built with.
if command -v dpkg-buildflags >/dev/null; then
  CXXFLAGS="$("$source_dir/scripts/debian-hardening.sh" CXXFLAGS)"
  LDFLAGS="$("$source_dir/scripts/debian-hardening.sh" LDFLAGS)"
  export CXXFLAGS LDFLAGS
fi

cd "$source_dir"
rm -rf "$build"
# Every target a package needs is built below, on every core; cpack's install step then
# builds nothing more (by default it would build all targets again, one at a time).
cmake --preset "$preset" -B "$build" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@"
jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)"
if $registry; then
  cmake --build "$build" -j "$jobs" --target checksum-registry registry_unit_tests \
    man_checksum-registry_en man_checksum-registry_pl debian_registry_changelog
  "$build/tests/registry_unit_tests" --gtest_brief=1
  cpack --config "$build/CPackConfig.cmake" -B "$build/packages" -G DEB \
    -D CPACK_CHECKSUM_PACKAGE=checksum-registry
  exit 0
fi
cmake --build "$build" -j "$jobs"
# The end-to-end tests need the test server's address; the unit tests hold for any settings.
ctest --test-dir "$build" --output-on-failure -E '^e2e'
cpack --config "$build/CPackConfig.cmake" -B "$build/packages"
