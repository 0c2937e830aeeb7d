#!/usr/bin/env bash
# Load benchmark of checksum-registry: 64 keep-alive clients posting registrations for
# DURATION seconds (wrk, with its latency percentiles), then a check that every answered
# registration is in the database. Target on a 2-core machine: at least 2000 durable
# registrations a second with p99 latency under 20 ms.
#
#   bench/registry_load.sh [path/to/checksum-registry]    (default build/release/...)
#   DURATION=20 CLIENTS=64 bench/registry_load.sh
#
# Runs itself in a private network namespace (unshare -n, so root) so the fixed port can't
# collide with anything else on the machine. The database lives in a temporary folder on
# the disk that holds TMPDIR: use a real disk there, since fsync is what is measured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
duration="${DURATION:-10}"
clients="${CLIENTS:-64}"
port=18080

run_in_private_network "$0" "$registry"
require_commands wrk

make_work

# Every request posts a different checksum, as a contest's worth of contestants would.
write_post_script "$work/post.lua"

# The rate limit is per client address and all clients here share one; lift it.
"$registry" serve --db "$work/bench.sqlite" --listen "127.0.0.1:$port" --rate 1000000 \
  2>"$work/server.log" &
track $!
wait_for_port "$port"

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
wrk -t2 -c"$clients" -d"${duration}s" --latency -s "$work/post.lua" \
  "http://127.0.0.1:$port/api/v1/checksum" | tee "$work/wrk.txt"

stop_running

answered=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
refused=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.txt")
stored=$(( $("$registry" export --db "$work/bench.sqlite" | wc -l) - 1 ))
ok_answers=$(grep -c ' 200 ' "$work/server.log" || true)
echo "answered 200: $ok_answers, refused: ${refused:-0}, in the database: $stored"
if [ "$stored" -lt "$ok_answers" ]; then
  echo "LOST: fewer registrations stored than answered with 200" >&2
  exit 1
fi
echo "durable registrations/s: $(( ok_answers / duration ))"
echo "(wrk counted $answered complete answers)"
