#!/usr/bin/env bash
# The Windows release, cross-built on Debian with MinGW-w64, for scripts/release.sh:
#   scripts/windows-release.sh DIST_DIR CMAKE_SETTING... [--build BUILD_DIR]
#                              [--sign-pkcs12 FILE --sign-password-file FILE]
#   scripts/windows-release.sh --check-reproducible BUILD_DIR
# Installs what it needs, builds the libraries (scripts/windows-deps.sh, kept for the next
# run), makes a clean build of the preset windows-release with the settings given and runs
# its unit tests under Wine; or, with --build, takes a build of that preset made and tested
# already (scripts/test.sh's test-windows), after checking that it has the settings given.
# Then checks that checksum-submit.exe imports only Windows' own DLLs, signs it with
# osslsigncode when a certificate is given, and writes
# DIST_DIR/checksum-submit-VERSION-windows-x86_64.zip: the .exe, the licence and a short
# text for contestants in Polish.
# The .exe is stripped and holds no path of the build machine, and its PE header no time
# (the preset's flags); the archive's times are SOURCE_DATE_EPOCH, by default the time of
# the checkout's last commit: the same commit and settings give the same .zip, byte for byte
# (unsigned; a signature holds its own time). --check-reproducible checks that on a build:
# the .exe linked again and the archive made twice, a second apart, must not change, and no
# build path may be in the .exe.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/packages.sh"

usage() {
  echo "usage: $0 DIST_DIR CMAKE_SETTING... [--build BUILD_DIR]" \
       "[--sign-pkcs12 FILE --sign-password-file FILE]" >&2
  echo "       $0 --check-reproducible BUILD_DIR" >&2
  exit 2
}

[ $# -ge 1 ] || usage
check_build=""
if [ "$1" = --check-reproducible ]; then
  [ $# -eq 2 ] || usage
  check_build="$(realpath "$2")"
  dist=""
else
  dist="$(realpath -m "$1")"
fi
shift
settings=()
build=""
pkcs12=""
password_file=""
while [ -z "$check_build" ] && [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || usage; build="$(realpath "$2")"; shift 2 ;;
    --sign-pkcs12) [ $# -ge 2 ] || usage; pkcs12="$2"; shift 2 ;;
    --sign-password-file) [ $# -ge 2 ] || usage; password_file="$2"; shift 2 ;;
    *) settings+=("$1"); shift ;;
  esac
done

# The DLLs that come with every Windows 10 and 11: the only ones the .exe may import.
windows_dlls='kernel32|user32|advapi32|msvcrt|ws2_32|bcrypt|crypt32|secur32|normaliz|shell32|iphlpapi|wldap32|ntdll'

version="$(sed -n 's/^project(checksum-submit VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
folder="checksum-submit-$version-windows-x86_64"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" || {
    echo "$0: not a git checkout: set SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH

# Text files as Windows' Notepad reads them everywhere: CR LF, and UTF-8 with its mark.
to_windows_text() {
  printf '\xef\xbb\xbf'
  sed 's/$/\r/' "$1"
}

# Writes the archive $1 of the .exe $2 (taken as it is) with the licence and CZYTAJ.txt:
# every file and folder dated SOURCE_DATE_EPOCH, in a fixed order, without the extra fields
# that hold owners and more times.
pack() {
  local archive="$1" exe="$2" staging
  staging="$(mktemp -d)"
  mkdir "$staging/$folder"
  cp "$exe" "$staging/$folder/checksum-submit.exe"
  to_windows_text "$root/LICENSE" >"$staging/$folder/LICENSE.txt"
  to_windows_text "$root/packaging/windows/CZYTAJ.txt" >"$staging/$folder/CZYTAJ.txt"
  find "$staging/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$archive"
  (cd "$staging" && find "$folder" | LC_ALL=C sort | TZ=UTC zip -q -X "$archive" -@)
  rm -rf "$staging"
}

if [ -n "$check_build" ]; then
  exe="$check_build/checksum-submit.exe"
  # Paths of this machine, as the compiler or the libraries' builds would have left them.
  paths="$(strings -a "$exe" | grep -E "$root|/(usr|tmp|home|root|build|work)/" || true)"
  if [ -n "$paths" ]; then
    echo "checksum-submit.exe holds paths of the build machine:" >&2
    echo "$paths" >&2
    exit 1
  fi
  first="$(sha256sum <"$exe")"
  rm "$exe"
  cmake --build "$check_build" --target checksum-submit >/dev/null
  second="$(sha256sum <"$exe")"
  if [ "$first" != "$second" ]; then
    echo "checksum-submit.exe differs when linked again: ${first%% *}, then ${second%% *}" >&2
    exit 1
  fi
  scratch="$(mktemp -d)"
  pack "$scratch/first.zip" "$exe"
  sleep 1
  touch "$exe"
  pack "$scratch/second.zip" "$exe"
  if ! cmp -s "$scratch/first.zip" "$scratch/second.zip"; then
    echo "the archive differs when made again" >&2
    rm -rf "$scratch"
    exit 1
  fi
  echo "checksum-submit.exe: $(stat -c %s "$exe") bytes, no build path, the same when linked" \
       "again (SHA-256 ${second%% *}); $folder.zip the same when made again" \
       "(SHA-256 $(sha256sum <"$scratch/first.zip" | cut -d ' ' -f 1))"
  rm -rf "$scratch"
  exit 0
fi

if [ -n "$build" ]; then
  "$root/scripts/check-build-settings.sh" "$build" "${settings[@]}"
else
  # pkg-config finds the libraries, GoogleTest's sources (libgtest-dev) build the unit tests.
  "$root/scripts/install-packages.sh" "${WINDOWS_PACKAGES[@]}" cmake make pkg-config \
    libgtest-dev git
  "$root/scripts/windows-deps.sh"
  build="$root/build/windows-dist"
  rm -rf "$build"
  cd "$root"
  cmake --preset windows-release -B "$build" -DBUILD_TESTING=ON "${settings[@]}"
  cmake --build "$build" -j "$(nproc)" --target checksum-submit unit_tests
  # One Wine server for all the tests (scripts/wine-run.sh).
  scripts/wine-run.sh --start-server
  status=0
  ctest --test-dir "$build" --output-on-failure -E '^e2e' -j 2 || status=$?
  scripts/wine-run.sh --stop-server
  [ "$status" -eq 0 ] || exit "$status"
fi
exe="$build/checksum-submit.exe"

imports="$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }')"
echo "checksum-submit.exe: $(stat -c %s "$exe") bytes; imports: ${imports//$'\n'/ }"
extra="$(grep -v -i -x -E "($windows_dlls)\.dll" <<<"$imports" || true)"
if [ -n "$extra" ]; then
  echo "checksum-submit.exe imports DLLs that are not Windows' own: ${extra//$'\n'/ }" >&2
  exit 1
fi

signed="$(mktemp -d)"
trap 'rm -rf "$signed"' EXIT
if [ -n "$pkcs12" ]; then
  [ -n "$password_file" ] || usage
  osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 \
    -n "checksum-submit" -in "$exe" -out "$signed/checksum-submit.exe"
  exe="$signed/checksum-submit.exe"
  echo "checksum-submit.exe: signed (Authenticode) with $pkcs12"
else
  echo "checksum-submit.exe: unsigned"
fi
mkdir -p "$dist"
pack "$dist/$folder.zip" "$exe"
echo "== $dist/$folder.zip"
