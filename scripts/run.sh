#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and runs the tool on one file:
#   scripts/run.sh SOLUTION_FILE
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

scripts/install-packages.sh "${BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"
exec build/release/checksum-submit "$@"
