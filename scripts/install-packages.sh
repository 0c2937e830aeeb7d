#!/usr/bin/env bash
# Installs, from Debian's archive, those of the named packages that are missing, and says
# which ones it installs; on macOS, what scripts/Brewfile lists, through Homebrew. Safe to
# run again: installed packages are left alone.
set -euo pipefail

# On macOS the packages come from Homebrew, as scripts/Brewfile lists them, on Apple
# silicon; on Intel, where Homebrew may have to build a formula from source, from nowhere.
if [ "$(uname -s)" = Darwin ] && [ "$(uname -m)" != arm64 ]; then
  echo "Intel Mac: nothing from Homebrew (tier 3 on Intel, it may build formulae from" \
       "source); GoogleTest is built from its archive, the registry is left out."
  if ! command -v cmake >/dev/null; then
    echo "CMake 3.25 or newer is needed: cmake.org, or pip3 install cmake" >&2
    exit 1
  fi
  exit 0
fi
if [ "$(uname -s)" = Darwin ]; then
  brewfile="$(cd "$(dirname "$0")" && pwd)/Brewfile"
  if ! command -v brew >/dev/null; then
    echo "Homebrew is needed: https://brew.sh" >&2
    exit 1
  fi
  if HOMEBREW_NO_AUTO_UPDATE=1 brew bundle check --file="$brewfile" >/dev/null 2>&1; then
    echo "All needed packages are installed."
    exit 0
  fi
  formulae="$(sed -n 's/^brew "\(.*\)"$/\1/p' "$brewfile")"
  echo "Installing with brew bundle: ${formulae//$'\n'/ }"
  HOMEBREW_NO_AUTO_UPDATE=1 brew bundle install --file="$brewfile"
  exit 0
fi

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All needed packages are installed."
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" </dev/null

# Debian's postgresql-15 makes a cluster 15/main on port 5432 and starts it. The tests run
# servers of their own; the system's is stopped and left to be started by hand.
if [[ " ${missing[*]} " == *" postgresql-15 "* ]] && [ -d /etc/postgresql/15/main ]; then
  "${sudo_cmd[@]}" pg_ctlcluster 15 main stop 2>/dev/null || true
  echo manual | "${sudo_cmd[@]}" tee /etc/postgresql/15/main/start.conf >/dev/null
fi
