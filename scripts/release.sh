#!/usr/bin/env bash
# Builds checksum-submit for one contest and writes what the organisers publish into dist/:
#   scripts/release.sh --url https://HOST[:PORT]/api/v1/checksum --sms +CCNNNNNNNNN
#                      [--maintainer "Name <e-mail>"] [--preset CONFIGURE_PRESET]
# A clean release build with that server address and SMS number, its unit tests, then the
# packages (a Debian package and a .tar.gz on Debian, a .tar.gz elsewhere) and SHA256SUMS.
# The preset defaults to "release"; a platform's own release preset can be named instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/packages.sh"

usage() {
  echo "usage: $0 --url https://HOST[:PORT]/PATH --sms +CCNNNNNNNNN" \
       "[--maintainer \"Name <e-mail>\"] [--preset CONFIGURE_PRESET]" >&2
  exit 2
}

url=""
sms=""
maintainer=""
preset="release"
while [ $# -gt 0 ]; do
  case "$1" in
    --url) [ $# -ge 2 ] || usage; url="$2"; shift 2 ;;
    --sms) [ $# -ge 2 ] || usage; sms="$2"; shift 2 ;;
    --maintainer) [ $# -ge 2 ] || usage; maintainer="$2"; shift 2 ;;
    --preset) [ $# -ge 2 ] || usage; preset="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$url" ] && [ -n "$sms" ] || usage

"$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}"

build="$root/build/dist"
dist="$root/dist"
rm -rf "$build" "$dist"

settings=(-DCHECKSUM_URL="$url" -DSMS_NUMBER="$sms" -DBUILD_TESTING=ON)
if [ -n "$maintainer" ]; then
  settings+=(-DCHECKSUM_SUBMIT_MAINTAINER="$maintainer")
fi
# On Debian, the distribution's hardening flags, as its own packages are built with.
if command -v dpkg-buildflags >/dev/null; then
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  export CXXFLAGS LDFLAGS
fi

cd "$root"
cmake --preset "$preset" -B "$build" "${settings[@]}"
cmake --build "$build" -j "$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)"
# The end-to-end tests need the test server's address; the unit tests hold for any settings.
ctest --test-dir "$build" --output-on-failure -E '^e2e'
cpack --config "$build/CPackConfig.cmake" -B "$build/packages"

mkdir -p "$dist"
cp "$build"/packages/*.tar.gz "$dist"/
if compgen -G "$build/packages/*.deb" >/dev/null; then
  cp "$build"/packages/*.deb "$dist"/
fi
(
  cd "$dist"
  if command -v sha256sum >/dev/null; then
    sha256sum -- * >SHA256SUMS
  else
    shasum -a 256 -- * >SHA256SUMS
  fi
)
echo "Packages for $url and $sms:"
ls -l "$dist"
