#!/usr/bin/env bash
# Signs and notarizes the binary inside a macOS release tarball, for scripts/release.sh:
#   scripts/macos-sign.sh TARBALL [--sign IDENTITY [--notary-profile NAME]]
# With --sign, bin/checksum-submit in TARBALL is signed with the Developer ID IDENTITY (the
# hardened runtime and a secure timestamp, as notarization requires) and the tarball is
# written anew around it; with --notary-profile too, the signed binary is sent to Apple's
# notary service with the credentials that `xcrun notarytool store-credentials NAME` kept in
# the keychain, and the script waits for its verdict. A bare binary can't carry the ticket
# (stapling takes apps, disk images and installer packages), so Gatekeeper looks it up online
# the first time a downloaded copy starts. Without --sign the tarball is left as it is and
# the script says so: a copy downloaded with a browser then needs its quarantine removed.
set -euo pipefail

usage() {
  echo "usage: $0 TARBALL [--sign IDENTITY [--notary-profile NAME]]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
tarball="$1"
shift
identity=""
profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sign) [ $# -ge 2 ] || usage; identity="$2"; shift 2 ;;
    --notary-profile) [ $# -ge 2 ] || usage; profile="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[ -f "$tarball" ] || { echo "$0: no such tarball: $tarball" >&2; exit 2; }
if [ -n "$profile" ] && [ -z "$identity" ]; then
  echo "$0: --notary-profile needs --sign: Apple notarizes signed binaries only" >&2
  exit 2
fi

if [ -z "$identity" ]; then
  echo "The macOS binary in $(basename "$tarball") is unsigned (no --sign): Gatekeeper refuses" \
       "to start a copy downloaded with a browser until its quarantine is removed" \
       "(xattr -d com.apple.quarantine checksum-submit); a copy downloaded with curl starts."
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
binary="$(find "$work" -path '*/bin/checksum-submit' -type f)"
[ -n "$binary" ] || { echo "$0: no bin/checksum-submit in $tarball" >&2; exit 1; }

echo "== signing $(basename "$tarball") with \"$identity\""
codesign --force --options runtime --timestamp --sign "$identity" "$binary"
codesign --verify --strict --verbose=2 "$binary"

if [ -n "$profile" ]; then
  echo "== notarizing (keychain profile \"$profile\"); this waits for Apple's verdict"
  ditto -c -k --keepParent "$binary" "$work/checksum-submit.zip"
  verdict="$(xcrun notarytool submit "$work/checksum-submit.zip" --keychain-profile "$profile" \
               --wait 2>&1)" || true
  echo "$verdict"
  if ! grep -q 'status: Accepted' <<<"$verdict"; then
    echo "$0: notarization was not accepted; \`xcrun notarytool log ID --keychain-profile" \
         "$profile\` shows why" >&2
    exit 1
  fi
else
  echo "Signed but not notarized (no --notary-profile): Gatekeeper still refuses a copy" \
       "downloaded with a browser until its quarantine is removed."
fi

# The same folder layout again, without the AppleDouble files macOS's tar would add.
top="$(cd "$work" && find . -mindepth 1 -maxdepth 1 -type d)"
COPYFILE_DISABLE=1 tar -czf "$tarball.signed" -C "$work" "${top#./}"
mv "$tarball.signed" "$tarball"
echo "== $(basename "$tarball") now holds the signed binary"
