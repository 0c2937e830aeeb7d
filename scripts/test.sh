#!/usr/bin/env bash
# Installs what the tests need, then builds and runs the whole test suite of both programs
# (checksum-submit and checksum-registry): unit and end-to-end tests against a release build
# (the online ones with both Debian flavours of libcurl) and a sanitizer build, and the unit
# tests of a clang++ build and of a clang++ build with libc++; last, the release packages,
# checked and installed on this machine for a while. Set QUICK=1 to skip the tests that wait
# for time limits.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

scripts/install-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# macOS: the release build's unit tests. The end-to-end tests need Linux (namespaces, /proc,
# libfaketime); .github/workflows/macos.yml runs this on an Intel Mac.
if [ "$(uname -s)" = Darwin ]; then
  cmake --preset test-release >/dev/null
  cmake --build --preset test-release -j "$(sysctl -n hw.ncpu)"
  ctest --preset test-release -E '^e2e'
  exit 0
fi

jobs="$(nproc 2>/dev/null || echo 2)"
for preset in test-release test-asan test-clang test-libcxx; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The end-to-end tests of one build share the server port that CHECKSUM_URL names, so the
# builds are tested one after the other.
for preset in test-release test-asan test-clang-unit test-libcxx-unit; do
  echo "== test: $preset"
  ctest --preset "$preset"
done

# The packages an organiser publishes, made by the release command with the test presets'
# settings, then linted, installed, run, looked up with man and removed again.
test_url="https://submit.zpx.test:47443/api/v1/checksum"
test_sms="+48123456789"
echo "== release packages"
scripts/release.sh --url "$test_url" --sms "$test_sms"
scripts/check-packages.sh "$test_sms" "$test_url"
