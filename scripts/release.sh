#!/usr/bin/env bash
# Builds checksum-submit for one contest and writes what the organisers publish into dist/:
#   scripts/release.sh --url https://HOST[:PORT]/api/v1/checksum --sms +CCNNNNNNNNN
#                      [--maintainer "Name <e-mail>"] [--preset CONFIGURE_PRESET]
#                      [--sign IDENTITY [--notary-profile NAME]]   (macOS)
#                      [--windows-pkcs12 FILE --windows-password-file FILE]   (Linux)
#                      [--registry-build BUILD_DIR] [--windows-build BUILD_DIR]   (Linux)
#   scripts/release.sh --prepare      (Linux: only makes the Debian 11 build system)
# A clean release build with that server address and SMS number, its unit tests (on macOS
# scripts/test.sh runs them), then the packages (a Debian package and a .tar.gz on Linux; on
# macOS a .tar.gz of the universal binary, checked by scripts/macos-check-binary.sh) and
# SHA256SUMS. On Linux also the organisers' registry package, checksum-registry, for Debian
# 12: built on this machine (the server the organisers run), with its unit tests; and the
# Windows release, a .zip cross-built with MinGW-w64 (scripts/windows-release.sh),
# Authenticode-signed when a certificate is given.
# The preset defaults to "release"; a platform's own release preset can be named instead.
# --registry-build and --windows-build take the registry's package and the Windows .exe from
# builds with these settings that were made and unit-tested already (scripts/test.sh's
# test-release, configured with the registry package's flags, and test-windows) instead of
# building them again.
# On Linux the build runs in a Debian 11 system that this script makes with debootstrap
# (kept in build/chroots/ for the next run), so it needs root there; the binary is then
# checked to need glibc 2.31 at most and only libraries that every system has.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/packages.sh"

usage() {
  echo "usage: $0 --url https://HOST[:PORT]/PATH --sms +CCNNNNNNNNN" \
       "[--maintainer \"Name <e-mail>\"] [--preset CONFIGURE_PRESET]" \
       "[--sign IDENTITY [--notary-profile NAME]]" \
       "[--windows-pkcs12 FILE --windows-password-file FILE]" \
       "[--registry-build BUILD_DIR] [--windows-build BUILD_DIR]" >&2
  echo "       $0 --prepare" >&2
  exit 2
}

url=""
sms=""
maintainer=""
preset="release"
# macOS: the Developer ID that signs the binary and the notarytool keychain profile that
# notarizes it (scripts/macos-sign.sh).
sign=()
# Linux: the certificate (PKCS#12) that signs the Windows .exe and the file of its password.
windows_sign=()
registry_build=""
windows_build=()
prepare=false
while [ $# -gt 0 ]; do
  case "$1" in
    --prepare) prepare=true; shift ;;
    --registry-build) [ $# -ge 2 ] || usage; registry_build="$(realpath "$2")"; shift 2 ;;
    --windows-build) [ $# -ge 2 ] || usage; windows_build=(--build "$2"); shift 2 ;;
    --url) [ $# -ge 2 ] || usage; url="$2"; shift 2 ;;
    --sms) [ $# -ge 2 ] || usage; sms="$2"; shift 2 ;;
    --maintainer) [ $# -ge 2 ] || usage; maintainer="$2"; shift 2 ;;
    --preset) [ $# -ge 2 ] || usage; preset="$2"; shift 2 ;;
    --sign|--notary-profile) [ $# -ge 2 ] || usage; sign+=("$1" "$2"); shift 2 ;;
    --windows-pkcs12) [ $# -ge 2 ] || usage; windows_sign+=(--sign-pkcs12 "$2"); shift 2 ;;
    --windows-password-file)
      [ $# -ge 2 ] || usage; windows_sign+=(--sign-password-file "$2"); shift 2 ;;
    *) usage ;;
  esac
done
$prepare || { [ -n "$url" ] && [ -n "$sms" ]; } || usage
if [ ${#sign[@]} -gt 0 ] && [ "$(uname -s)" != Darwin ]; then
  echo "$0: --sign and --notary-profile are for the macOS release" >&2
  exit 2
fi

linux=false
if [ "$(uname -s)" = Linux ]; then
  linux=true
  if [ "$(id -u)" -ne 0 ]; then
    echo "$0: on Linux the release is built in a Debian 11 chroot (debootstrap, chroot," \
         "mount), which needs root: run it with sudo" >&2
    exit 1
  fi
fi

if [ "$(uname -s)" = Darwin ]; then
  # The universal macOS release needs Xcode's command-line tools and CMake, nothing else: it
  # takes nothing of Homebrew's (cmake/Macos.cmake).
  if ! xcrun --sdk macosx --show-sdk-path >/dev/null 2>&1 || ! command -v cmake >/dev/null; then
    echo "$0: the macOS release needs Xcode's command-line tools (xcode-select --install)" \
         "and CMake 3.25 or newer" >&2
    exit 1
  fi
else
  "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}"
fi

dist="$root/dist"
$prepare || rm -rf "$dist"

# The contestants' packages hold only checksum-submit; the registry has its own package.
# The universal macOS release leaves its unit tests out: scripts/test.sh runs them on each
# kind of Mac, built for its own processor.
testing=ON
if [ "$(uname -s)" = Darwin ]; then
  testing=OFF
fi
settings=(-DCHECKSUM_URL="$url" -DSMS_NUMBER="$sms" -DBUILD_TESTING="$testing"
          -DCHECKSUM_SUBMIT_REGISTRY=OFF)
if [ -n "$maintainer" ]; then
  settings+=(-DCHECKSUM_SUBMIT_MAINTAINER="$maintainer")
fi

# The libqrencode of the Linux release, linked statically: Debian ships no libqrencode.a. The
# source archive of Debian's package qrencode 4.1.1-1, checked against the SHA-256 that the
# package's signed .dsc gives for it.
qrencode_version=4.1.1
qrencode_sha256=e455d9732f8041cf5b9c388e345a641fd15707860f928e94507b1961256a6923

# The Debian 11 system of the Linux release build, made on the first run and kept while
# RELEASE_SYSTEM_PACKAGES and libqrencode stay the same, for a week at most.
release_system_recipe="bullseye; ${RELEASE_SYSTEM_PACKAGES[*]}; qrencode $qrencode_version $qrencode_sha256"

# Makes (or takes the kept) Debian 11 system at $1, with /proc mounted.
prepare_release_system() {
  local system="$1"
  if chroot_fresh "$system.done" && [ "$(cat "$system.done")" = "$release_system_recipe" ] \
       && [ -d "$system" ]; then
    echo "== Debian 11 build system: kept from an earlier run ($system)"
    chroot_mount_proc "$system"
    return
  fi
  rm -f "$system.done" "$system.log"
  debian_minbase bullseye "$system"
  cat >"$system/etc/apt/sources.list" <<EOF
deb $debian_mirror bullseye main
deb $debian_mirror bullseye-updates main
deb $debian_mirror-security bullseye-security main
EOF
  chroot_mount_proc "$system"
  echo "== Debian 11 build system: ${RELEASE_SYSTEM_PACKAGES[*]} (log: $system.log)"
  chroot_apt "$system" update
  chroot_apt "$system" install --no-install-recommends "${RELEASE_SYSTEM_PACKAGES[@]}"
  echo "== libqrencode $qrencode_version, static, into /opt/qrencode"
  # shellcheck disable=SC2016 # expanded by the system's shell
  if ! chroot "$system" env -i PATH=/usr/bin:/bin HOME=/root DEB_BUILD_MAINT_OPTIONS=hardening=+all \
         sh -euc '
           cd /tmp
           /usr/lib/apt/apt-helper download-file \
             "$1/pool/main/q/qrencode/qrencode_$2.orig.tar.bz2" qrencode.tar.bz2 "SHA256:$3"
           rm -rf "qrencode-$2" /opt/qrencode
           tar -xjf qrencode.tar.bz2
           cd "qrencode-$2"
           ./configure --prefix=/opt/qrencode --disable-shared --enable-static --without-tools \
             CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           make -j "$(nproc)" install' \
         sh "$debian_mirror" "$qrencode_version" "$qrencode_sha256" >>"$system.log" 2>&1 </dev/null
  then
    tail -n 20 "$system.log" >&2
    return 1
  fi
  echo "$release_system_recipe" >"$system.done"
}

# Puts this machine's CMake into the system at $1, under /opt/host-cmake: Debian 11's CMake
# (3.18) is older than the project needs. It runs there through its own dynamic loader with
# its own libraries, given by --library-path, which its children don't inherit: the
# compilers, linker and libraries it drives are Debian 11's. --argv0 makes it take
# /opt/host-cmake/bin, where the wrappers are, for its own folder, so that the build calls
# the wrappers too and CMake finds its modules in /opt/host-cmake/share.
copy_host_cmake() {
  local target="$1/opt/host-cmake" tool loader script
  rm -rf "$target"
  mkdir -p "$target/bin" "$target/libexec" "$target/lib" "$target/share"
  script="$(mktemp)"
  # shellcheck disable=SC2016 # CMake's variable
  echo 'message("${CMAKE_ROOT}")' >"$script"
  cp -a "$(cmake -P "$script" 2>&1)" "$target/share/"
  rm -f "$script"
  for tool in cmake ctest cpack; do
    cp "$(command -v "$tool")" "$target/libexec/"
  done
  # Each library as "name => path", the loader by its path alone.
  ldd "$target"/libexec/* | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\/.*[^:]$/ { print $1 }' \
    | sort -u | xargs cp -L -t "$target/lib"
  loader="$(ldd "$target/libexec/cmake" | awk '$1 ~ /^\// { print $1 }')"
  for tool in cmake ctest cpack; do
    # shellcheck disable=SC2016 # the wrapper's own arguments
    printf '#!/bin/sh\nexec /opt/host-cmake/lib/%s --library-path /opt/host-cmake/lib --argv0 "$0" /opt/host-cmake/libexec/%s "$@"\n' \
      "$(basename "$loader")" "$tool" >"$target/bin/$tool"
    chmod +x "$target/bin/$tool"
  done
}

# Puts this machine's curl headers (libcurl4-openssl-dev, Debian 12's 7.88 here) into the
# system at $1, under /opt/curl: the tool uses CURLOPT_QUICK_EXIT and curl_easy_header
# (7.87, 7.83), which Debian 11's 7.74 headers lack. Only the headers count: the tool loads
# libcurl at run time and asks the loaded one for its version and features.
copy_curl_headers() {
  local target="$1/opt/curl"
  rm -rf "$target"
  mkdir -p "$target"
  dpkg-query -L libcurl4-openssl-dev | grep -E '^/usr/(include|lib)/' \
    | while read -r path; do [ -d "$path" ] || echo "${path#/}"; done \
    | tar -C / -cf - --files-from=- | tar -C "$target" -xf -
}

# Builds the release in the Debian 11 system and sets $packages to where its packages are.
build_in_release_system() {
  local system="$chroots/debian-11-release" started=$SECONDS
  mkdir -p "$chroots"
  # One release build at a time uses the system.
  exec 9>"$chroots/release.lock"
  flock 9
  prepare_release_system "$system"
  echo "== Debian 11 build system ready after $((SECONDS - started)) s"
  copy_host_cmake "$system"
  copy_curl_headers "$system"
  echo "== CMake $(cmake --version | awk 'NR == 1 { print $3 }') and curl's headers" \
       "($(dpkg-query -W -f='${Package} ${Version}' libcurl4-openssl-dev)) from this machine"
  rm -rf "$system/work"
  mkdir -p "$system/work/source"
  # The files git tracks, as the work tree has them: not the untracked ones, such as the
  # caches and logs that tests running meanwhile write.
  git -C "$root" ls-files -z \
    | tar -C "$root" --null --files-from=- -cf - | tar -C "$system/work/source" -xf -
  echo "== release build in Debian 11"
  chroot "$system" env -i PATH=/opt/host-cmake/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    PKG_CONFIG_PATH=/opt/qrencode/lib/pkgconfig CMAKE_PREFIX_PATH=/opt/curl/usr \
    /work/source/scripts/release-build.sh /work/build "$preset" "${settings[@]}" </dev/null
  packages="$system/work/build/packages"
}

# The libraries a contestant's Linux has from the start: glibc's and zlib. nettle is linked
# from its static archive (cmake/StaticLibs.cmake): a shared one here means that link failed.
base_libraries='libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-[-a-z0-9_]+\.so\.[0-9]+|libz\.so\.1'

# Prints the highest glibc symbol version and the NEEDED list of the binary $1 (named $2);
# fails past glibc 2.31 or with a library outside base_libraries.
check_linux_binary() {
  local binary="$1" name="$2" glibc needed extra
  glibc="$(objdump -T "$binary" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -u -V | tail -n 1)"
  needed="$(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')"
  echo "$name: highest glibc symbol version ${glibc:-(none)}; NEEDED: ${needed//$'\n'/ }"
  if [ -n "$glibc" ] && [ "$(printf '%s\n' "${glibc#GLIBC_}" 2.31 | sort -V | tail -n 1)" != 2.31 ]; then
    echo "$name needs glibc ${glibc#GLIBC_}, past 2.31" >&2
    return 1
  fi
  extra="$(grep -v -x -E "$base_libraries" <<<"$needed" || true)"
  if [ -n "$extra" ]; then
    echo "$name needs libraries outside the base system: ${extra//$'\n'/ }" >&2
    return 1
  fi
}

if $linux; then
  source "$root/scripts/debian-chroot.sh"
  probe=""
  trap 'chroot_unmount_all; [ -z "$probe" ] || rm -rf "$probe"' EXIT
  trap 'exit 130' INT TERM
  if $prepare; then
    mkdir -p "$chroots"
    exec 9>"$chroots/release.lock"
    flock 9
    prepare_release_system "$chroots/debian-11-release"
    exit 0
  fi
  build_in_release_system
else
  build="$root/build/dist"
  "$root/scripts/release-build.sh" "$build" "$preset" "${settings[@]}"
  packages="$build/packages"
fi

mkdir -p "$dist"
cp "$packages"/*.tar.gz "$dist"/
if compgen -G "$packages/*.deb" >/dev/null; then
  cp "$packages"/*.deb "$dist"/
fi
if [ "$(uname -s)" = Darwin ]; then
  echo "== what the binary is and needs"
  probe="$(mktemp -d)"
  tar -xzf "$dist"/*.tar.gz -C "$probe"
  "$root/scripts/macos-check-binary.sh" "$probe"/*/bin/checksum-submit
  rm -rf "$probe"
  # The empty array spelled so for macOS's bash 3.2, which takes "${sign[@]}" for unset.
  "$root/scripts/macos-sign.sh" "$dist"/*.tar.gz ${sign[@]+"${sign[@]}"}
fi

if $linux; then
  echo "== the organisers' registry package, built on this machine" \
       "($(. /etc/os-release && echo "$PRETTY_NAME"))"
  if [ -n "$registry_build" ]; then
    echo "== from the build $registry_build, made and unit-tested already"
    "$root/scripts/check-build-settings.sh" "$registry_build" -DCHECKSUM_URL="$url" -DSMS_NUMBER="$sms" \
      -DCHECKSUM_SUBMIT_REGISTRY=ON -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="$("$root/scripts/debian-hardening.sh" CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$("$root/scripts/debian-hardening.sh" LDFLAGS)"
    cmake --build "$registry_build" -j "$(nproc)" --target checksum-registry \
      man_checksum-registry_en man_checksum-registry_pl debian_registry_changelog
    rm -rf "$registry_build/registry-packages"
    cpack --config "$registry_build/CPackConfig.cmake" -B "$registry_build/registry-packages" \
      -G DEB -D CPACK_CHECKSUM_PACKAGE=checksum-registry
    cp "$registry_build"/registry-packages/checksum-registry_*.deb "$dist"/
  else
    registry_build="$root/build/registry-release"
    "$root/scripts/release-build.sh" --registry "$registry_build" "$preset" \
      "${settings[@]/#-DCHECKSUM_SUBMIT_REGISTRY=OFF/-DCHECKSUM_SUBMIT_REGISTRY=ON}"
    cp "$registry_build"/packages/checksum-registry_*.deb "$dist"/
  fi

  echo "== what the binary needs"
  probe="$(mktemp -d)"
  tar -xzf "$dist"/*.tar.gz -C "$probe" --wildcards '*/bin/checksum-submit'
  check_linux_binary "$probe"/*/bin/checksum-submit "$(basename "$dist"/*.tar.gz)"
  dpkg-deb --fsys-tarfile "$dist"/checksum-submit_*.deb | tar -x -C "$probe" ./usr/bin/checksum-submit
  check_linux_binary "$probe/usr/bin/checksum-submit" "$(basename "$dist"/checksum-submit_*.deb)"
fi

if $linux; then
  echo "== the Windows release, cross-built on this machine"
  "$root/scripts/windows-release.sh" "$dist" -DCHECKSUM_URL="$url" -DSMS_NUMBER="$sms" \
    ${windows_build[@]+"${windows_build[@]}"} ${windows_sign[@]+"${windows_sign[@]}"}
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
