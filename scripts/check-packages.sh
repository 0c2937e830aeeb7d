#!/usr/bin/env bash
# Checks the packages that scripts/release.sh wrote into dist/ as their users meet them:
# the files each one holds, lintian and the manual-page lint on the Debian packages; then
# installs them, runs the installed checksum-submit through the end-to-end tests of the QR code
# and the prompt (a whole dialog: confirmation, checksum, QR code, Internet declined), checks
# that `man` finds every page, checks the registry's systemd unit with systemd-analyze (its
# security score too), runs the unit's command as the unit would with nginx in front and
# registers through it with the installed tool (tests/e2e/installed_registry.py), and removes
# the packages again. Last, on fresh Debian 11 and
# Debian 12 minbase systems (chroots made with debootstrap, nothing installed but the base
# system), the tool from the .tar.gz goes through a dialog through pipes; in Debian 11 the
# .deb is then installed with apt, which brings Debian 11's libcurl, and the installed tool
# submits a checksum to the test server. For CI: needs root.
#   scripts/check-packages.sh SMS_NUMBER CHECKSUM_URL   (the settings dist/ was built with)
#   scripts/check-packages.sh --prepare   (only makes the Debian 11 and 12 base systems, kept
#                                          in build/chroots/ for the check, a week at most)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
if [ "${1:-}" = --prepare ] && [ $# -eq 1 ]; then
  source scripts/debian-chroot.sh
  debian_pristine bookworm
  debian_pristine bullseye
  exit 0
fi
[ $# -eq 2 ] || { echo "usage: $0 SMS_NUMBER CHECKSUM_URL | --prepare" >&2; exit 2; }
sms="$1"
url="$2"
export LC_ALL=C.UTF-8
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (apt, chroot, mount)" >&2; exit 1; }
source scripts/debian-chroot.sh

debs=(dist/checksum-submit_*.deb)
registry_debs=(dist/checksum-registry_*.deb)
archives=(dist/*.tar.gz)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || { echo "dist/ holds no single checksum-submit .deb" >&2; exit 1; }
{ [ ${#registry_debs[@]} -eq 1 ] && [ -f "${registry_debs[0]}" ]; } || { echo "dist/ holds no single checksum-registry .deb" >&2; exit 1; }
{ [ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ]; } || { echo "dist/ holds no single .tar.gz" >&2; exit 1; }
deb="${debs[0]}"
registry_deb="${registry_debs[0]}"
tarball="${archives[0]}"
# What the registry's test makes as its unit would: the state folder, the backup's folder.
registry_state=(/var/lib/checksum-registry /srv/backup/checksum-registry)
(cd dist && sha256sum -c --quiet SHA256SUMS)

remove() {
  apt-get -o DPkg::Lock::Timeout=600 remove -y -qq checksum-submit checksum-registry </dev/null
}
pages=""
installed=false
debian12_job=""
# Whatever is still under way or in place when the script ends, for good or not.
clean_up() {
  if [ -n "$debian12_job" ]; then
    kill -TERM -- "-$debian12_job" 2>/dev/null || true
    wait "$debian12_job" 2>/dev/null || true
  fi
  chroot_unmount_all
  if $installed; then
    remove >/dev/null 2>&1 || true
    rm -rf "${registry_state[@]}"
  fi
  [ -z "$pages" ] || rm -rf "$pages"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

# The fresh Debian 12 system takes a minute to make: it is made meanwhile, in a session of its
# own (so that clean_up can stop all of it), for the last check.
systems="$chroots/check"
mkdir -p "$systems"
debian12="$systems/debian-12"
# shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
setsid bash -c 'root="$1"; source "$1/scripts/debian-chroot.sh"; debian_minbase bookworm "$2"' \
  sh "$root" "$debian12" >"$debian12.prepare.log" 2>&1 </dev/null &
debian12_job=$!

archive_files=(
  bin/checksum-submit
  share/doc/checksum-submit/README.md
  share/doc/checksum-submit/contestants.pl.md
  share/man/man1/checksum-submit.1.gz
  share/man/pl/man1/checksum-submit.1.gz
)
same_files() {
  diff -u <(printf '%s\n' "$@" | sort) <(sort)
}
echo "== files of ${archives[0]}"
tar -tzf "${archives[0]}" | grep -v '/$' | sed 's|^[^/]*/||' \
  | same_files "${archive_files[@]}" share/doc/checksum-submit/LICENSE
echo "== files of $deb"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' \
  | same_files "${archive_files[@]}" share/doc/checksum-submit/copyright \
               share/doc/checksum-submit/changelog.gz

registry_files=(
  ./etc/default/checksum-registry
  ./lib/systemd/system/checksum-registry.service
  ./usr/bin/checksum-registry
  ./usr/lib/sysusers.d/checksum-registry.conf
  ./usr/share/doc/checksum-registry/README.md
  ./usr/share/doc/checksum-registry/changelog.gz
  ./usr/share/doc/checksum-registry/copyright
  ./usr/share/doc/checksum-registry/examples/checksum-registry-backup.service
  ./usr/share/doc/checksum-registry/examples/checksum-registry-backup.timer
  ./usr/share/doc/checksum-registry/examples/nginx.conf
  ./usr/share/doc/checksum-registry/organisers.md
  ./usr/share/man/man1/checksum-registry.1.gz
  ./usr/share/man/pl/man1/checksum-registry.1.gz
)
echo "== files of $registry_deb"
dpkg-deb --fsys-tarfile "$registry_deb" | tar -t | grep -v '/$' | same_files "${registry_files[@]}"
# libpq comes from the program's own libraries: a build that stopped linking it would leave
# PostgreSQL databases unusable on a machine without it.
dpkg-deb -f "$registry_deb" Depends | grep -Eq '(^|, )libpq5( |,|$)' \
  || { echo "$registry_deb does not depend on libpq5" >&2; exit 1; }
# The nginx example is the one in packaging/.
dpkg-deb --fsys-tarfile "$registry_deb" | tar -xO ./usr/share/doc/checksum-registry/examples/nginx.conf \
  | cmp - packaging/registry/nginx.conf

echo "== lintian"
lintian --fail-on error,warning "$deb" "$registry_deb"

echo "== manual pages"
pages="$(mktemp -d)"
dpkg-deb -x "$deb" "$pages"
dpkg-deb -x "$registry_deb" "$pages"
for page in "$pages"/usr/share/man/{,pl/}man1/checksum-{submit,registry}.1.gz; do
  # The pages are UTF-8 (Polish texts): -k lets groff read them, as man does.
  lint="$(zcat "$page" | groff -k -Tutf8 -man -ww -z 2>&1)"
  lint+="$(mandoc -T lint -W error "$page" 2>&1)" || true
  lint+="$(man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$lint" ] || { echo "$page:"; echo "$lint"; exit 1; }
done

echo "== install"
installed=true
# Container images often tell dpkg to leave out manual pages and documentation
# (path-exclude in /etc/dpkg/dpkg.cfg.d); include this package's, which are part of what is
# checked here.
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
  -o DPkg::Options::=--path-include=/usr/share/man/man1/checksum-submit.1.gz \
  -o DPkg::Options::=--path-include=/usr/share/man/pl/man1/checksum-submit.1.gz \
  -o DPkg::Options::=--path-include=/usr/share/doc/checksum-submit/* \
  -o DPkg::Options::=--path-include=/usr/share/man/man1/checksum-registry.1.gz \
  -o DPkg::Options::=--path-include=/usr/share/man/pl/man1/checksum-registry.1.gz \
  -o DPkg::Options::=--path-include=/usr/share/doc/checksum-registry/* \
  install -y -qq --no-install-recommends "./$deb" "./$registry_deb" </dev/null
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
[ "$(man -w checksum-registry)" = /usr/share/man/man1/checksum-registry.1.gz ]
[ "$(man -L pl -w checksum-registry)" = /usr/share/man/pl/man1/checksum-registry.1.gz ]

echo "== the registry's unit"
getent passwd checksum-registry >/dev/null
unit=checksum-registry.service
systemd-analyze verify "$unit"
security="$(systemd-analyze security --offline=yes "$unit" 2>&1)"
# The last line: "→ Overall exposure level for UNIT: 0.9 SAFE 😀". "OK" or better is an
# exposure of 2.0 at most.
score="$(tail -n 1 <<<"$security" | sed -n 's/.*: \([0-9][0-9.]*\) .*/\1/p')"
echo "$unit: exposure $score"
awk -v score="$score" 'BEGIN { exit !(score != "" && score + 0 <= 2.0) }' \
  || { echo "$security"; exit 1; }
[ ! -e /etc/systemd/system/multi-user.target.wants/checksum-registry.service ] \
  || { echo "installing enabled the service" >&2; exit 1; }
[ ! -e /var/lib/checksum-registry ] || { echo "/var/lib/checksum-registry is left from an earlier run" >&2; exit 1; }
echo "== the registry's unit, run as the unit would, behind nginx"
CHECKSUM_SUBMIT_BIN="$tool" CHECKSUM_REGISTRY_BIN=/usr/bin/checksum-registry SMS_NUMBER="$sms" \
  CHECKSUM_URL="$url" unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q tests/e2e/installed_registry.py

echo "== remove"
remove
installed=false
[ ! -e /usr/bin/checksum-submit ] && ! man -w checksum-submit >/dev/null 2>&1
[ ! -e /usr/bin/checksum-registry ] && ! man -w checksum-registry >/dev/null 2>&1
# The registrations are state: they stay, as Debian keeps a removed service's data.
[ -f /var/lib/checksum-registry/registry.sqlite ]
rm -rf "${registry_state[@]}"

# Runs tests/e2e/fresh_systems.py, with pytest's further arguments $3..., on the tool at $2 in
# the system at $1, in a network namespace of its own where the test server listens on
# loopback.
test_in_system() {
  local system="$1" tool="$2"
  shift 2
  CHECKSUM_SUBMIT_CHROOT="$system" CHECKSUM_SUBMIT_BIN="$system$tool" SMS_NUMBER="$sms" \
    CHECKSUM_URL="$url" unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
    /usr/bin/python3 -m pytest -p no:cacheprovider -q "$@" tests/e2e/fresh_systems.py
}

# Unpacks the tarball into /opt of the system at $1, after checking that the system has
# nothing but its base: no libqrencode, no libcurl.
unpack_tarball() {
  if chroot "$1" sh -c 'ldconfig -p | grep -E "libqrencode|libcurl"'; then
    echo "$1 is no fresh minbase system" >&2
    return 1
  fi
  tar -xzf "$tarball" -C "$1/opt"
}
folder="$(basename "$tarball" .tar.gz)"
fresh_start=$SECONDS

echo "== Debian 11 minbase: the tool from $tarball"
debian11="$systems/debian-11"
debian_minbase bullseye "$debian11"
chroot_mount_proc "$debian11"
unpack_tarball "$debian11"
test_in_system "$debian11" "/opt/$folder/bin/checksum-submit" -k pipe
echo "== Debian 11 minbase: apt installs $deb, with Debian 11's libcurl (log: $debian11.log)"
cp "$deb" "$debian11/tmp/"
chroot_apt "$debian11" install --no-install-recommends "/tmp/$(basename "$deb")"
test_in_system "$debian11" /usr/bin/checksum-submit

echo "== Debian 12 minbase: the tool from $tarball"
wait "$debian12_job" || { cat "$debian12.prepare.log" >&2; exit 1; }
debian12_job=""
chroot_mount_proc "$debian12"
unpack_tarball "$debian12"
test_in_system "$debian12" "/opt/$folder/bin/checksum-submit" -k pipe
echo "== fresh systems: $((SECONDS - fresh_start)) s after the other checks"
echo "Packages checked."
