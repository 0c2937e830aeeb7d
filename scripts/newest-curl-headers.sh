#!/usr/bin/env bash
# Fetches the curl headers of Debian's newest libcurl (libcurl4-openssl-dev of unstable) into
# build/tools/curl-headers/VERSION and prints the folder to put before the system's include
# folders, for scripts/test.sh, which compiles the sources against them too. Through apt,
# with a state of its own there: the system's sources and packages are left alone. A second
# run with the same version downloads only unstable's package index.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="$root/build/tools/curl-headers"
mkdir -p "$tools/apt/lists/partial" "$tools/apt/archives/partial"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
     "http://deb.debian.org/debian unstable main" >"$tools/apt/sources.list"
apt_options=(-o Dir::Etc::SourceList="$tools/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$tools/apt/lists" -o Dir::Cache="$tools/apt"
             -o Dir::Cache::archives="$tools/apt/archives" -o Acquire::Languages=none
             -o Acquire::Retries=3 -o APT::Sandbox::User=root -o Debug::NoLocking=1)
apt-get "${apt_options[@]}" -qq update >&2
version="$(apt-cache "${apt_options[@]}" show --no-all-versions libcurl4-openssl-dev \
             | awk '$1 == "Version:" { print $2 }')"
target="$tools/$version"
include="$target/usr/include/$(g++ -print-multiarch)"
if [ ! -f "$include/curl/curl.h" ]; then
  rm -rf "$target"
  (cd "$tools/apt/archives" && apt-get "${apt_options[@]}" -qq download "libcurl4-openssl-dev=$version" >&2)
  dpkg-deb -x "$tools/apt/archives/libcurl4-openssl-dev_${version//:/%3a}_"*.deb "$target"
  rm -f "$tools/apt/archives"/*.deb
fi
echo "$include"
