#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and runs the tool on one file:
#   scripts/run.sh SOLUTION_FILE
# The file's path is taken as given, relative to the folder the command is run from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/packages.sh"

# macOS: the release build needs only Xcode's command-line tools and CMake, nothing of
# Homebrew's (cmake/Macos.cmake).
if [ "$(uname -s)" != Darwin ]; then
  "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}"
fi
(
  cd "$root"
  cmake --preset release >/dev/null
  # Only the build's warnings and errors show; macOS has sysctl where Linux has nproc.
  cmake --build --preset release -j "$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)" \
    | { grep -i -E 'warning|error' || true; }
)
exec "$root/build/release/checksum-submit" "$@"
