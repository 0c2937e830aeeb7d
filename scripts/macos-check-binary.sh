#!/usr/bin/env bash
# Checks the macOS release binary, for scripts/release.sh and the macOS workflow:
#   scripts/macos-check-binary.sh BINARY
# It must be universal, x86_64 and arm64 in one file (lipo -archs), each slice claiming
# macOS 11.0 as its minimum (minos of LC_BUILD_VERSION) and linking only the system's
# libraries (/usr/lib, /System/Library). Prints what it found, one line a slice, and fails
# on the first thing that differs.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BINARY" >&2; exit 2; }
binary="$1"
expected_archs="arm64 x86_64"
expected_minos=11.0

archs="$(lipo -archs "$binary")"
echo "$(basename "$binary"): lipo -archs: $archs"
if [ "$(echo "$archs" | tr " " "\n" | sort | xargs)" != "$expected_archs" ]; then
  echo "$0: $binary is built for \"$archs\", not for x86_64 and arm64" >&2
  exit 1
fi
for arch in $archs; do
  minos="$(otool -arch "$arch" -l "$binary" \
             | awk '$1 == "cmd" { command = $2 } command == "LC_BUILD_VERSION" && $1 == "minos" { print $2 }')"
  libraries="$(otool -arch "$arch" -L "$binary" | tail -n +2 | awk '{ print $1 }' | xargs)"
  echo "$arch: minos $minos; links $libraries"
  if [ "$minos" != "$expected_minos" ]; then
    echo "$0: the $arch slice claims macOS ${minos:-(none)}, not $expected_minos" >&2
    exit 1
  fi
  for library in $libraries; do
    case "$library" in
      /usr/lib/*|/System/Library/*) ;;
      *) echo "$0: the $arch slice links $library, which is not the system's" >&2; exit 1 ;;
    esac
  done
done
