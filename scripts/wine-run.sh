#!/usr/bin/env bash
# Runs a Windows program under Wine, without a display, as the Windows build's tests do
# (CMAKE_CROSSCOMPILING_EMULATOR of cmake/MinGW-w64.cmake):
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
#   scripts/wine-run.sh --start-server     (before a series of runs)
#   scripts/wine-run.sh --stop-server      (after it)
# Wine is started with the address space laid out the same way each time (setarch
# --addr-no-randomize). Debian's wine64 comes without Wine's preloader, which would reserve
# the fixed addresses of Windows before anything else takes them: wine64 sits at 0x7d000000,
# and the kernel puts its heap anywhere in the gigabyte above it, so about one start in a
# thousand finds the heap over 0x7ffe0000, where Windows' shared user data must go, and
# ends at once ("wine: failed to map the shared user data: c0000018"); laid out the same way
# each time, the heap starts right after wine64, 48 MB below. Wine's errors of that kind
# (its memory and module loading) are shown, in one line, on standard error; its other
# messages are not.
# Wine's prefix is WINEPREFIX when set, else one kept for this user in the temporary folder;
# either is made on first use. Each run needs Wine's server. Started by Wine itself, a
# server ends as soon as its last program has (Debian's wineserver runs with -p0), so each
# run of a series would start one, and one that starts just then can meet the last on its
# way out; a run without a server starts one that stays 60 s after its last program
# instead, and the runs of a series share it.
# --start-server starts one that stays until --stop-server (scripts/test.sh's Windows tests).
# When no server answers before the program starts, the run ends with status 125 and one
# line on standard error that says so, so that Wine's failure is not taken for the
# program's.
set -euo pipefail
export WINEDEBUG=-all,err+virtual,err+module
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/checksum-submit-wine-$(id -u)}"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One process makes the prefix; the others wait for it.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1
      "$wineserver" --wait
    fi
  ) 9>"$WINEPREFIX/.made-by-wine-run"
fi

# True while a server of the prefix runs (signal 0 only asks).
server_runs() {
  "$wineserver" --kill=0 2>/dev/null
}

# Starts a server with the option $1 and Wine's own processes beside it (services, devices,
# a hidden desktop), which live as long as the server: started by a program instead, they
# would keep its standard output and error open, and whoever reads them to their end would
# wait for the server's end; nor the lock below, which the others wait for.
start_server() {
  "$wineserver" "$1" </dev/null >/dev/null 2>&1 9>&- || return
  "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
}

case "${1:-}" in
  --start-server)
    # A server that stays until --stop-server; one that runs already is stopped first, as it
    # would end on its own time.
    if server_runs; then
      "$wineserver" --kill
      "$wineserver" --wait
    fi
    start_server --persistent
    exit 0
    ;;
  --stop-server)
    "$wineserver" --kill
    exit 0
    ;;
  --version)
    exec "$wine" --version
    ;;
esac

if ! server_runs; then
  # One run starts it; the others wait until Wine's own processes run beside it.
  (
    flock 9
    server_runs || start_server --persistent=60
  ) 9>"$WINEPREFIX/.made-by-wine-run"
fi
if ! server_runs; then
  echo "wine-run.sh: Wine failed to start ${1:-}: no Wine server runs for $WINEPREFIX" >&2
  exit 125
fi
exec setarch "$(uname -m)" --addr-no-randomize "$wine" "$@"
