#!/usr/bin/env bash
# How long `stats` and one reading of the jury's status page take as the database grows:
# ROWS registrations (by default 10000, 100000 and 1000000; a tenth of them by SMS), received
# evenly over the two hours before now, so that the page's last hour holds half of them. Each
# REGISTRY given (for example the build before a change and the one after it) reads its own
# copy of the same database, made with the first one's schema, and the runs alternate between
# them, RUNS times each:
#
#   RUNS=3 ROWS="10000 100000 1000000" bench/registry_stats.sh BEFORE [AFTER]
#
# A registry with a newer schema migrates its copy on its first command; that first `stats`
# is shown apart. The page's reading is timed as the first fetch of /status.json from a
# server just started on the copy (a started server reads its figures at once, later ones
# are spaced), with the deadline half an hour ago when the registry takes --deadline.
# Target: at most 0.3 s each at 1000000 registrations.
#
# Runs itself in a private network namespace (unshare -n, so root), like registry_load.sh.
# Needs sqlite3 and curl.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
[ "$#" -gt 0 ] || set -- "$root/build/test-release/checksum-registry"
registries=()
for registry in "$@"; do
  registries+=("$(realpath "$registry")")
done
run_in_private_network "$0" "${registries[@]}"
runs="${RUNS:-3}"
row_counts="${ROWS:-10000 100000 1000000}"
port=18080
status_port=18081

require_commands sqlite3 curl

make_work

# Seconds between two readings of $EPOCHREALTIME.
elapsed() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'
}

# The median of the numbers given, then the largest.
summary() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.3f s, worst %.3f s", v[int((NR + 1) / 2)], v[NR] }'
}

# Makes $work/base.sqlite with $1 registrations, in the schema of the first registry.
make_database() {
  preload_registrations "${registries[0]}" "$work/base.sqlite" "$1" 7200
}

# Seconds the first fetch of /status.json takes from registry $1 serving database $2.
page_reading() {
  local options=()
  if "$1" serve --help | grep -q -- --deadline; then
    options=(--deadline "$(date -u -d '30 minutes ago' +%Y-%m-%dT%H:%M:%SZ)")
  fi
  "$1" serve --db "$2" --listen "127.0.0.1:$port" --status-listen "$status_port" \
    "${options[@]}" 2>"$work/server.log" &
  track $!
  wait_for_port "$status_port"
  curl -sf -o /dev/null -w '%{time_total}' "http://127.0.0.1:$status_port/status.json"
  stop_running
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for rows in $row_counts; do
  make_database "$rows"
  echo "$rows registrations ($(du -h "$work/base.sqlite" | cut -f1)):"
  declare -A stats_times=() page_times=()
  for i in "${!registries[@]}"; do
    cp "$work/base.sqlite" "$work/copy$i.sqlite"
    start=$EPOCHREALTIME
    "${registries[$i]}" stats --db "$work/copy$i.sqlite" >/dev/null
    echo "  ${registries[$i]}: first stats (with any migration) $(elapsed "$start" "$EPOCHREALTIME") s"
  done
  for _ in $(seq "$runs"); do
    for i in "${!registries[@]}"; do
      start=$EPOCHREALTIME
      "${registries[$i]}" stats --db "$work/copy$i.sqlite" >/dev/null
      stats_times[$i]+=" $(elapsed "$start" "$EPOCHREALTIME")"
      page_times[$i]+=" $(page_reading "${registries[$i]}" "$work/copy$i.sqlite")"
    done
  done
  for i in "${!registries[@]}"; do
    # shellcheck disable=SC2086 # the times are a list of numbers
    echo "  ${registries[$i]}: stats $(summary ${stats_times[$i]}); page reading $(summary ${page_times[$i]})"
  done
  unset stats_times page_times
  rm -f "$work/copy"*
  echo "  load $(cut -d' ' -f1-3 /proc/loadavg)"
done
