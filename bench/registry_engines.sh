#!/usr/bin/env bash
# The registry's two databases side by side, each behind the shipped nginx front
# (packaging/registry/nginx.conf): durable registrations a second and wrk's p99 latency at 64
# and 512 keep-alive TLS clients, each posting a different checksum, for DURATION seconds
# (default 10) a run; SQLite in a file, PostgreSQL 15 as a primary with a synchronous standby
# on this machine (both fsync on). A registration is durable when the registry answered it
# 200 and the database holds it afterwards. Target on a 2-core machine: PostgreSQL at least
# 2000 registrations a second with p99 under 50 ms at 64 clients.
#
#   bench/registry_engines.sh [path/to/checksum-registry]    (default build/release/...)
#   DURATION=20 CLIENTS="64 512" bench/registry_engines.sh
#
# Root: it runs itself in a private network namespace (loopback only) and the servers as the
# user postgres. Needs nginx-light, wrk, openssl and postgresql-15. The databases live in a
# temporary folder on the disk that holds TMPDIR: use a real disk there, since fsync is what
# is measured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
duration="${DURATION:-10}"
read -r -a client_counts <<<"${CLIENTS:-64 512}"
registry_port=18080
nginx_port=18443

run_in_private_network "$0" "$registry"
require_commands wrk nginx openssl psql
ulimit -n "$(ulimit -Hn)"
make_work
trap 'stop_running || true; stop_postgres; rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=submit.zpx.pl" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
write_post_script "$work/post.lua"
# All of wrk's clients share one address: its share of the front is lifted.
sed 's/limit_conn per_address 32;/limit_conn per_address 60000;/' \
  "$root/packaging/registry/nginx.conf" >"$work/front.conf"
start_postgres_pair

# One run: registry on database $2 (engine $1) behind nginx, $3 clients; prints a row of
# the table.
run() {
  local engine="$1" db="$2" clients="$3" ok stored p99 refused
  start_front "$db" "$work/front.conf"
  wrk -t2 -c"$clients" -d"${duration}s" --timeout 10s --latency -s "$work/post.lua" \
    "https://127.0.0.1:$nginx_port/api/v1/checksum" >"$work/wrk.txt"
  stop_running
  ok=$(grep -c ' 200 ' "$work/registry.log" || true)
  stored=$(($("$registry" export --db "$db" | wc -l) - 1))
  refused=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.txt")
  # wrk gives each percentile with its unit: us, ms or s.
  p99=$(awk '$1 == "99%" { v = $2 + 0; if ($2 ~ /us$/) v /= 1000; else if ($2 ~ /[0-9]s$/) v *= 1000;
    printf "%.1f", v }' "$work/wrk.txt")
  printf '%-11s %7s %15s %8s %9s %7s\n' "$engine" "$clients" "$((ok / duration))" "$p99" \
    "${refused:-0}" "$((ok > stored ? ok - stored : 0))"
  if [ "$stored" -lt "$ok" ]; then
    echo "LOST: $engine holds $stored registrations of $ok answered 200" >&2
    exit 1
  fi
}

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg), ${duration} s a run"
printf '%-11s %7s %15s %8s %9s %7s\n' engine clients registrations/s "p99 ms" non-2xx lost
for clients in "${client_counts[@]}"; do
  run sqlite "$work/db/registry-$clients.sqlite" "$clients"
  psql_primary -c "CREATE DATABASE registry_$clients"
  run postgresql "postgresql:///registry_$clients?host=$pg_sockets&port=$pg_port&user=postgres" \
    "$clients"
done
