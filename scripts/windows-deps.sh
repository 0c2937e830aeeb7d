#!/usr/bin/env bash
# Builds the libraries of the Windows release with MinGW-w64, static, into one prefix:
#   scripts/windows-deps.sh [PREFIX]         (default build/windows-deps)
# libcurl (Schannel, nghttp2 for HTTP/2, zlib for gzip), nghttp2 and libqrencode, from
# Debian's source packages: the upstream archives pinned by SHA-256 below, with the
# security fixes of Debian's own patches. zlib is Debian's libz-mingw-w64-dev. Nothing else
# is downloaded. A second run with the same recipe finds the prefix ready and does nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(realpath -m "${1:-$root/build/windows-deps}")"
host=x86_64-w64-mingw32

# Upstream archives of Debian 12's source packages, as the packages' signed .dsc files give
# them. Debian's own patches come with them from apt, which checks their signatures.
curl_version=7.88.1
curl_sha256=cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7
nghttp2_version=1.52.0
nghttp2_sha256=6b71561a9950b4a90fa36aa3160763f1437f3730d7a12434e416aa3f4ab145e0
# The same archive as the Linux release's (scripts/release.sh).
qrencode_version=4.1.1
qrencode_sha256=e455d9732f8041cf5b9c388e345a641fd15707860f928e94507b1961256a6923

compiler="$("$host-gcc-posix" --version | head -n 1)"
recipe="curl $curl_version $curl_sha256; nghttp2 $nghttp2_version $nghttp2_sha256;"
recipe+=" qrencode $qrencode_version $qrencode_sha256; $compiler;"
recipe+=" $(cat "$0" "$root/cmake/MinGW-w64.cmake" | sha256sum | cut -d ' ' -f 1)"
if [ -f "$prefix/recipe" ] && [ "$(cat "$prefix/recipe")" = "$recipe" ]; then
  echo "== Windows libraries: ready in $prefix"
  exit 0
fi

# A run cut short keeps the libraries it finished, for the next run of the same recipe.
work="$prefix.work"
if [ ! -f "$work/recipe" ] || [ "$(cat "$work/recipe")" != "$recipe" ]; then
  rm -rf "$prefix" "$work"
  mkdir -p "$work" "$prefix"
  echo "$recipe" >"$work/recipe"
fi
rm -rf "$work/sources"
mkdir -p "$work/sources"
log="$work/build.log"
trap 'echo "windows-deps.sh failed; the end of $log:" >&2; tail -n 30 "$log" >&2' ERR

# Verifies that the file $1 has the SHA-256 $2.
check_sha256() {
  if ! echo "$2  $1" | sha256sum --check --status; then
    echo "$1: SHA-256 is not the pinned $2" >&2
    return 1
  fi
}

# Unpacks Debian's source package $1 (version $2, upstream archive $3 with the SHA-256 $4)
# into $work/$1 with the patches of its series up to the packaging ones at its end, which
# make the GnuTLS and NSS flavours.
unpack_debian_source() {
  local package="$1" version="$2" archive="$3" sha256="$4" patch
  rm -rf "${work:?}/${package:?}"
  (cd "$work/sources" &&
     apt-get "${apt_options[@]}" source --download-only "$package" >>"$log" 2>&1 </dev/null)
  check_sha256 "$work/sources/$archive" "$sha256"
  dpkg-source --skip-patches -x "$(echo "$work/sources/${package}_$version"-*.dsc)" \
    "$work/$package" >>"$log" 2>&1
  sed -n '/^# Do not add patches below/q; /^[^#]/p' "$work/$package/debian/patches/series" \
    | while read -r patch; do
        patch -d "$work/$package" -p1 --quiet <"$work/$package/debian/patches/$patch"
      done
}

echo "== Windows libraries into $prefix (log: $log)"
# Debian 12's source packages through apt, with a list and state of the script's own, so
# that the system's sources (which often lack deb-src entries) are left alone. apt checks
# the packages against the archive's signed indexes.
apt_state="$root/build/tools/debian-sources"
mkdir -p "$apt_state/lists/partial" "$apt_state/archives/partial"
for suite in "bookworm main" "bookworm-updates main"; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
       "http://deb.debian.org/debian $suite"
done >"$apt_state/sources.list"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
     "http://deb.debian.org/debian-security bookworm-security main" >>"$apt_state/sources.list"
apt_options=(-o Dir::Etc::SourceList="$apt_state/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state"
             -o Dir::Cache::archives="$apt_state/archives" -o Acquire::Languages=none
             -o Acquire::Retries=3 -o APT::Sandbox::User=root -o Debug::NoLocking=1)
apt-get "${apt_options[@]}" -qq update >>"$log" 2>&1

export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
# The build folder's path mapped out of what the compiler writes (the sources' names in
# nghttp2's assertions), so that the release holds no path of the machine that built it.
export CFLAGS="-O2 -ffile-prefix-map=$work/=" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
jobs="$(nproc)"

# Runs the step $1 unless an earlier run of this recipe finished it.
step_done() {
  [ -f "$work/done-$1" ]
}

if ! step_done nghttp2; then
echo "== nghttp2 $nghttp2_version"
unpack_debian_source nghttp2 "$nghttp2_version" "nghttp2_$nghttp2_version.orig.tar.gz" \
  "$nghttp2_sha256"
(
  # Windows' GetTickCount64 for its clock: MinGW-w64's clock_gettime would leave Debian's
  # backported nghttp2_time.c without its fallback.
  cmake -S "$work/nghttp2" -B "$work/nghttp2-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_LIB_ONLY=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_STATIC_LIB=ON -DENABLE_DOC=OFF -DBUILD_TESTING=OFF \
    -DHAVE_CLOCK_GETTIME=0
  cmake --build "$work/nghttp2-build" -j "$jobs" --target install
) >>"$log" 2>&1
touch "$work/done-nghttp2"
fi

if ! step_done curl; then
echo "== libcurl $curl_version (Schannel, nghttp2, zlib)"
unpack_debian_source curl "$curl_version" "curl_$curl_version.orig.tar.gz" "$curl_sha256"
(
  cd "$work/curl"
  # Only what the tool uses: HTTP and HTTPS over Schannel, with Windows' own root store, IDN
  # and resolver; the proxy authentication schemes stay.
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static \
    --with-schannel --with-nghttp2="$prefix" --with-zlib="/usr/$host" --with-winidn \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp \
    --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
    --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-manual \
    --disable-docs --without-brotli --without-zstd --without-libpsl --without-libssh2 \
    --without-librtmp --without-libidn2 CPPFLAGS="-DNGHTTP2_STATICLIB"
  make -j "$jobs" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
) >>"$log" 2>&1
touch "$work/done-curl"
fi

if ! step_done qrencode; then
echo "== libqrencode $qrencode_version"
(
  cd "$work/sources"
  /usr/lib/apt/apt-helper download-file \
    "http://deb.debian.org/debian/pool/main/q/qrencode/qrencode_$qrencode_version.orig.tar.bz2" \
    qrencode.tar.bz2 "SHA256:$qrencode_sha256"
  tar -xjf qrencode.tar.bz2 -C "$work"
  cd "$work/qrencode-$qrencode_version"
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static \
    --without-tools
  make -j "$jobs" install
) >>"$log" 2>&1
touch "$work/done-qrencode"
fi

rm -rf "$work"
echo "$recipe" >"$prefix/recipe"
echo "== Windows libraries ready in $prefix"
