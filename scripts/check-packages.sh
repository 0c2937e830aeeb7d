#!/usr/bin/env bash
# Checks the packages that scripts/release.sh wrote into dist/ as their users meet them:
# the files each one holds, lintian and the manual-page lint on the Debian package; then
# installs it, runs the installed checksum-submit through the end-to-end tests of the QR code
# and the prompt (a whole dialog: confirmation, checksum, QR code, Internet declined), checks
# that `man` finds both pages, and removes the package again. For CI: needs root or sudo.
#   scripts/check-packages.sh SMS_NUMBER CHECKSUM_URL   (the settings dist/ was built with)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: $0 SMS_NUMBER CHECKSUM_URL" >&2; exit 2; }
sms="$1"
url="$2"
export LC_ALL=C.UTF-8

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

debs=(dist/*.deb)
archives=(dist/*.tar.gz)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "dist/ holds no single .deb" >&2; exit 1; }
[ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ] || { echo "dist/ holds no single .tar.gz" >&2; exit 1; }
deb="${debs[0]}"
(cd dist && sha256sum -c --quiet SHA256SUMS)

installed=(
  bin/checksum-submit
  share/doc/checksum-submit/README.md
  share/man/man1/checksum-submit.1.gz
  share/man/pl/man1/checksum-submit.1.gz
)
same_files() {
  diff -u <(printf '%s\n' "$@" | sort) <(sort)
}
echo "== files of ${archives[0]}"
tar -tzf "${archives[0]}" | grep -v '/$' | sed 's|^[^/]*/||' | same_files "${installed[@]}"
echo "== files of $deb"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' \
  | same_files "${installed[@]}" share/doc/checksum-submit/copyright \
               share/doc/checksum-submit/changelog.gz

echo "== lintian"
lintian --fail-on error,warning "$deb"

echo "== manual pages"
pages="$(mktemp -d)"
trap 'rm -rf "$pages"' EXIT
dpkg-deb -x "$deb" "$pages"
for page in "$pages"/usr/share/man/man1/checksum-submit.1.gz \
            "$pages"/usr/share/man/pl/man1/checksum-submit.1.gz; do
  # The pages are UTF-8 (Polish texts): -k lets groff read them, as man does.
  lint="$(zcat "$page" | groff -k -Tutf8 -man -ww -z 2>&1)"
  lint+="$(mandoc -T lint -W error "$page" 2>&1)" || true
  lint+="$(man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$lint" ] || { echo "$page:"; echo "$lint"; exit 1; }
done

echo "== install"
remove() {
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 remove -y -qq checksum-submit </dev/null
}
trap 'remove >/dev/null 2>&1 || true; rm -rf "$pages"' EXIT
# Container images often tell dpkg to leave out manual pages and documentation
# (path-exclude in /etc/dpkg/dpkg.cfg.d); include this package's, which are part of what is
# checked here.
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
  -o DPkg::Options::=--path-include=/usr/share/man/man1/checksum-submit.1.gz \
  -o DPkg::Options::=--path-include=/usr/share/man/pl/man1/checksum-submit.1.gz \
  -o DPkg::Options::=--path-include=/usr/share/doc/checksum-submit/* \
  install -y -qq --no-install-recommends "./$deb" </dev/null
tool="$(command -v checksum-submit)"
[ "$tool" = /usr/bin/checksum-submit ] || { echo "installed tool found at '$tool'" >&2; exit 1; }

echo "== installed tool"
CHECKSUM_SUBMIT_BIN="$tool" SMS_NUMBER="$sms" CHECKSUM_URL="$url" \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q tests/e2e/test_qr_code.py tests/e2e/test_prompt.py

echo "== man"
[ "$(man -w checksum-submit)" = /usr/share/man/man1/checksum-submit.1.gz ]
[ "$(man -L pl -w checksum-submit)" = /usr/share/man/pl/man1/checksum-submit.1.gz ]
man -P cat checksum-submit 2>/dev/null | grep -q "$sms"
man -L pl -P cat checksum-submit 2>/dev/null | grep -q "USTAWIENIA TEJ WERSJI"

echo "== remove"
remove
[ ! -e /usr/bin/checksum-submit ] && ! man -w checksum-submit >/dev/null 2>&1
trap 'rm -rf "$pages"' EXIT
echo "Packages checked."
