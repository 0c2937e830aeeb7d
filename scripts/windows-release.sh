#!/usr/bin/env bash
# The Windows release, cross-built on Debian with MinGW-w64, for scripts/release.sh:
#   scripts/windows-release.sh DIST_DIR CMAKE_SETTING... [--sign-pkcs12 FILE --sign-password-file FILE]
# Builds the libraries (scripts/windows-deps.sh, kept for the next run), makes a clean build
# of the preset windows-release with the settings given, runs its unit tests under Wine,
# checks that checksum-submit.exe imports only Windows' own DLLs, signs it with
# osslsigncode when a certificate is given, and writes
# DIST_DIR/checksum-submit-VERSION-windows-x86_64.zip: the .exe, the licence and a short
# text for contestants in Polish.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/packages.sh"

usage() {
  echo "usage: $0 DIST_DIR CMAKE_SETTING... [--sign-pkcs12 FILE --sign-password-file FILE]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
dist="$(realpath -m "$1")"
shift
settings=()
pkcs12=""
password_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sign-pkcs12) [ $# -ge 2 ] || usage; pkcs12="$2"; shift 2 ;;
    --sign-password-file) [ $# -ge 2 ] || usage; password_file="$2"; shift 2 ;;
    *) settings+=("$1"); shift ;;
  esac
done

# The DLLs that come with every Windows 10 and 11: the only ones the .exe may import.
windows_dlls='kernel32|user32|advapi32|msvcrt|ws2_32|bcrypt|crypt32|secur32|normaliz|shell32|iphlpapi|wldap32|ntdll'

"$root/scripts/install-packages.sh" "${WINDOWS_PACKAGES[@]}" cmake make

"$root/scripts/windows-deps.sh"

version="$(sed -n 's/^project(checksum-submit VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
build="$root/build/windows-dist"
rm -rf "$build"
cd "$root"
cmake --preset windows-release -B "$build" -DBUILD_TESTING=ON "${settings[@]}"
cmake --build "$build" -j "$(nproc)" --target checksum-submit unit_tests
ctest --test-dir "$build" --output-on-failure -E '^e2e' -j 2
exe="$build/checksum-submit.exe"

imports="$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }')"
echo "checksum-submit.exe: $(stat -c %s "$exe") bytes; imports: ${imports//$'\n'/ }"
extra="$(grep -v -i -x -E "($windows_dlls)\.dll" <<<"$imports" || true)"
if [ -n "$extra" ]; then
  echo "checksum-submit.exe imports DLLs that are not Windows' own: ${extra//$'\n'/ }" >&2
  exit 1
fi

folder="checksum-submit-$version-windows-x86_64"
staging="$build/zip/$folder"
mkdir -p "$staging"
if [ -n "$pkcs12" ]; then
  [ -n "$password_file" ] || usage
  osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 \
    -n "checksum-submit" -in "$exe" -out "$staging/checksum-submit.exe"
  echo "checksum-submit.exe: signed (Authenticode) with $pkcs12"
else
  cp "$exe" "$staging/checksum-submit.exe"
  echo "checksum-submit.exe: unsigned"
fi
# Text files as Windows' Notepad reads them everywhere: CR LF, and UTF-8 with its mark.
to_windows_text() {
  printf '\xef\xbb\xbf'
  sed 's/$/\r/' "$1"
}
to_windows_text "$root/LICENSE" >"$staging/LICENSE.txt"
to_windows_text "$root/packaging/windows/CZYTAJ.txt" >"$staging/CZYTAJ.txt"
mkdir -p "$dist"
rm -f "$dist/$folder.zip"
(cd "$build/zip" && TZ=UTC zip -q -X -r "$dist/$folder.zip" "$folder")
echo "== $dist/$folder.zip"
