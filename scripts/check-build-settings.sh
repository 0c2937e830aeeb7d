#!/usr/bin/env bash
# Fails, naming the difference, unless the CMake build in BUILD_DIR was configured with each
# setting given, for the release scripts that package a build made earlier:
#   scripts/check-build-settings.sh BUILD_DIR -DNAME=VALUE...
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR -DNAME=VALUE..." >&2; exit 2; }
cache="$1/CMakeCache.txt"
shift
[ -f "$cache" ] || { echo "$cache: no such file: is $(dirname "$cache") a CMake build?" >&2; exit 1; }
status=0
for setting in "$@"; do
  name="${setting#-D}"
  name="${name%%=*}"
  value="${setting#*=}"
  actual="$(sed -n "s/^$name:[A-Z]*=//p" "$cache")"
  if [ "$actual" != "$value" ]; then
    echo "$(dirname "$cache") has $name '$actual', not '$value'" >&2
    status=1
  fi
done
exit "$status"
