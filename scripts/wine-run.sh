#!/usr/bin/env bash
# Runs a Windows program under Wine, without a display, as the Windows build's tests do
# (CMAKE_CROSSCOMPILING_EMULATOR of cmake/MinGW-w64.cmake):
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
# Wine's prefix is WINEPREFIX when set, else one kept for this user in the temporary folder;
# either is made on first use.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/checksum-submit-wine-$(id -u)}"
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One process makes the prefix; the others wait for it.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1
      /usr/lib/wine/wineserver --wait
    fi
  ) 9>"$WINEPREFIX/.made-by-wine-run"
fi
exec "$wine" "$@"
