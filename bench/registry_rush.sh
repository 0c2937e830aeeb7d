#!/usr/bin/env bash
# A deadline rush through the registry's nginx front: for each count of CLIENTS, that many
# keep-alive HTTPS clients (wrk) post distinct checksums for DURATION seconds to nginx, set up
# with the shipped configuration (packaging/registry/nginx.conf, made runnable by
# tests/e2e/support/nginx_front.py as for the end-to-end tests), in front of
# checksum-registry with its rate limit set above the load. Reports wrk's latency
# percentiles, the statuses nginx answered, the rows stored against the registry's and nginx's
# 200s, naming those stored without a 200 in nginx's log (cut off in flight); and,
# beside them, the disk's rate of synchronous writes (dd oflag=dsync), which bounds how many
# commits a second the registry can make.
#
#   bench/registry_rush.sh [path/to/checksum-registry]    (default build/release/...)
#   CLIENTS="64 512 2000" DURATION=20 bench/registry_rush.sh
#
# Root: it runs itself in a private network namespace (loopback only), so its fixed ports
# can't collide with anything. Needs wrk, nginx-light and openssl.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
duration="${DURATION:-20}"
client_counts="${CLIENTS:-64 512 2000}"
registry_port=18080
nginx_port=18443

run_in_private_network "$0" "$registry"
require_commands wrk nginx openssl
# wrk holds one socket per client.
ulimit -n "$(ulimit -Hn)"

make_work

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=submit.zpx.pl" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

write_post_script "$work/post.lua"

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "disk of the database: $(df -h "$work" | awk 'NR == 2 {print $1}')"
dd if=/dev/zero of="$work/dsync.test" bs=4k count=500 oflag=dsync 2>"$work/dd.txt"
seconds=$(awk '/copied/ {print $(NF-3)}' "$work/dd.txt")
echo "fsync baseline: 500 synchronous 4 KiB writes in ${seconds} s: $(python3 -c "print(round(500 / $seconds))") a second"
rm -f "$work/dsync.test"

for clients in $client_counts; do
  start_front "$work/db/rush.sqlite"

  echo
  echo "== $clients clients, ${duration} s"
  wrk -t2 -c"$clients" -d"${duration}s" --timeout 30s --latency -s "$work/post.lua" \
    "https://127.0.0.1:$nginx_port/api/v1/checksum" >"$work/wrk.txt"
  sed -n '/Latency Distribution/,/Requests\/sec/p' "$work/wrk.txt"
  grep -E "Socket errors|Non-2xx" "$work/wrk.txt" || true

  stop_running || true
  statuses=$(awk '{print $9}' "$work/access.log" | sort | uniq -c | awk '{printf "%s×%s ", $2, $1}')
  ok=$(awk '$9 == 200' "$work/access.log" | wc -l)
  # The registry logs its 200 once the row is committed; nginx logs a request once its answer
  # is passed on. Rows stored without a 200 in nginx's log were in flight when wrk stopped
  # (nginx logs 499 for those it notices) or when nginx stopped (no line at all).
  committed=$(awk 'NF == 4 && $3 == 200' "$work/registry.log" | wc -l)
  stored=$(( $("$registry" export --db "$work/db/rush.sqlite" | wc -l) - 1 ))
  echo "nginx answered: ${statuses}; rows stored: $stored, the registry's 200s: $committed," \
    "nginx's 200s: $ok; rows stored without a 200 in nginx's log: $(( stored - ok ))"
  if [ "$stored" -lt "$ok" ] || [ "$stored" -ne "$committed" ]; then
    echo "MISMATCH: a 200 without its row, or a row without the registry's 200" >&2
  fi
done
