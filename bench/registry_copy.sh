#!/usr/bin/env bash
# How long `copy` takes and the memory it holds: a database of ROWS registrations (300 000 by
# default, one in ten by SMS) copied into a new SQLite file, then again into that file, where
# each is there already. Reports each run's line, wall time and peak RSS (GNU time); the
# second run holds the tally of every HTTPS registration of the destination.
#
#   ROWS=300000 bench/registry_copy.sh [path/to/checksum-registry]   (default build/release/...)
#
# Needs sqlite3 and GNU time (apt-get install sqlite3 time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
rows="${ROWS:-300000}"

require_commands sqlite3
[ -x /usr/bin/time ] || { echo "GNU time is needed (apt-get install time)" >&2; exit 1; }

make_work
preload_registrations "$registry" "$work/source.sqlite" "$rows" 7200

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "source: $rows registrations, $(du -h "$work/source.sqlite" | cut -f1)"

for run in "into a new file" "again, each there already"; do
  /usr/bin/time -f "%e %M" -o "$work/copy.time" \
    "$registry" copy --from "$work/source.sqlite" --to "$work/copy.sqlite" >"$work/copy.out"
  read -r seconds kilobytes <"$work/copy.time"
  echo "== $run: ${seconds} s, peak RSS $((kilobytes / 1024)) MB"
  cat "$work/copy.out"
done
