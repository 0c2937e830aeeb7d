#!/usr/bin/env bash
# A failover under load that nobody performs by hand: etcd and two PostgreSQL 15 servers
# managed by Patroni in synchronous mode, two registries on their multi-host URI behind the
# shipped nginx front (packaging/registry/nginx.conf), and CLIENTS wrk clients (default 32)
# posting different checksums for DURATION seconds (default 60). After KILL_AFTER seconds
# (default 15) the primary's machine is lost: its Patroni and its postmaster are killed
# (SIGKILL), and Patroni on the other machine promotes its synchronous standby once the
# leader's key expires. Reports when Patroni promoted, the longest time without a 200, and
# the registrations answered 200 that the new primary lacks (every registry's log line of a
# 200 looked up by its checksum's first 16 digits; the goal is none).
#
#   bench/registry_patroni.sh [path/to/checksum-registry]    (default build/release/...)
#
# Root: it runs itself in a private network namespace (loopback only, fixed ports) and the
# servers as the user postgres. Needs nginx-light, wrk, openssl, curl, etcd-server, patroni
# and postgresql-15.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
duration="${DURATION:-60}"
clients="${CLIENTS:-32}"
kill_after="${KILL_AFTER:-15}"
nginx_port=18443
etcd_port=12379
# Each node: Patroni's REST port, PostgreSQL's port; one registry a node.
api_ports=(18008 18009)
pg_ports=(15441 15442)
registry_ports=(18080 18081)

run_in_private_network "$0" "$registry"
require_commands wrk nginx openssl curl etcd patroni psql
ulimit -n "$(ulimit -Hn)"
make_work
chmod 0755 "$work"
patroni_pids=()
etcd_pid=""
# Patroni stops the server it runs, before etcd goes; one killed leaves its postmaster to us.
trap 'stop_running || true; kill -TERM "${patroni_pids[@]}" 2>/dev/null || true;
  wait "${patroni_pids[@]}" 2>/dev/null || true; kill_postmasters;
  if [ -n "$etcd_pid" ]; then kill -TERM "$etcd_pid"; wait "$etcd_pid" || true; fi;
  rm -rf "$work"' EXIT
kill_postmasters() {
  local pidfile
  for pidfile in "$work"/node*/data/postmaster.pid; do
    if [ -f "$pidfile" ]; then kill -KILL "$(head -n 1 "$pidfile")" 2>/dev/null || true; fi
  done
}

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=submit.zpx.pl" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
write_post_script "$work/post.lua"

etcd --name bench --data-dir "$work/etcd" \
  --listen-client-urls "http://127.0.0.1:$etcd_port" \
  --advertise-client-urls "http://127.0.0.1:$etcd_port" \
  --listen-peer-urls "http://127.0.0.1:$((etcd_port + 1))" \
  --initial-advertise-peer-urls "http://127.0.0.1:$((etcd_port + 1))" \
  --initial-cluster "bench=http://127.0.0.1:$((etcd_port + 1))" >"$work/etcd.log" 2>&1 &
etcd_pid=$!
wait_for_port "$etcd_port"

# Writes node $1's Patroni configuration: the registry's runbook's, on loopback, with trust
# instead of passwords and a leader key of 20 s, the least Patroni allows.
patroni_config() {
  local i="$1" node="$work/node$1"
  install -d -o postgres -g postgres -m 0700 "$node"
  cat >"$node/patroni.yml" <<YAML
scope: registry
name: node$i
restapi:
  listen: 127.0.0.1:${api_ports[i]}
  connect_address: 127.0.0.1:${api_ports[i]}
etcd3:
  hosts: 127.0.0.1:$etcd_port
bootstrap:
  dcs:
    ttl: 20
    loop_wait: 2
    retry_timeout: 5
    maximum_lag_on_failover: 0
    synchronous_mode: true
    synchronous_mode_strict: false
    postgresql:
      use_pg_rewind: true
      parameters:
        synchronous_commit: "on"
        max_connections: 200
        shared_buffers: 256MB
  initdb:
  - encoding: UTF8
  pg_hba:
  - local all all trust
  - local replication all trust
  - host all all 127.0.0.1/32 trust
  - host replication all 127.0.0.1/32 trust
postgresql:
  listen: 127.0.0.1:${pg_ports[i]}
  connect_address: 127.0.0.1:${pg_ports[i]}
  data_dir: $node/data
  bin_dir: $pg_bin
  pgpass: $node/pgpass
  authentication:
    superuser:
      username: postgres
    replication:
      username: replicator
    rewind:
      username: postgres
  parameters:
    unix_socket_directories: $node
YAML
  chown postgres:postgres "$node/patroni.yml"
}

# Starts node $1's Patroni as the user postgres; setpriv becomes Patroni, so that its
# process id is Patroni's.
start_node() {
  setpriv --reuid=postgres --regid=postgres --init-groups -- \
    patroni "$work/node$1/patroni.yml" >>"$work/node$1/patroni.log" 2>&1 &
  patroni_pids[$1]=$!
}

# Waits until Patroni of node $1 answers $2 (primary, sync) with 200, at most $3 s; prints
# the seconds it took.
wait_for_role() {
  local start=$SECONDS
  until [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${api_ports[$1]}/$2")" = 200 ]; do
    if [ $((SECONDS - start)) -ge "$3" ]; then
      echo "node$1 was no $2 within $3 s" >&2
      tail -n 20 "$work/node$1/patroni.log" >&2
      exit 1
    fi
    sleep 0.2
  done
  echo $((SECONDS - start))
}

for i in 0 1; do patroni_config "$i"; done
start_node 0
wait_for_role 0 primary 60 >/dev/null
start_node 1
wait_for_role 1 sync 120 >/dev/null
psql -X -q -h 127.0.0.1 -p "${pg_ports[0]}" -U postgres -d postgres -c "CREATE DATABASE registry"

uri="postgresql://postgres@127.0.0.1:${pg_ports[0]},127.0.0.1:${pg_ports[1]}/registry?target_session_attrs=read-write"
for i in 0 1; do
  "$registry" serve --db "$uri" --listen "127.0.0.1:${registry_ports[i]}" \
    --trusted-proxy 127.0.0.1 --rate 1000000 2>"$work/registry$i.log" &
  track $!
  wait_for_port "${registry_ports[i]}"
done
# All of wrk's clients share one address: its share of the front is lifted.
sed 's/limit_conn per_address 32;/limit_conn per_address 60000;/' \
  "$root/packaging/registry/nginx.conf" >"$work/front.conf"
python3 "$root/tests/e2e/support/nginx_front.py" "$work/nginx" "$nginx_port" \
  "${registry_ports[0]},${registry_ports[1]}" "$work/cert.pem" "$work/key.pem" "$work/front.conf"
nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" -g "daemon off;" &
track $!
wait_for_port "$nginx_port"

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$clients clients for $duration s; the primary's machine lost after $kill_after s"
wrk -t2 -c"$clients" -d"${duration}s" --timeout 10s --latency -s "$work/post.lua" \
  "https://127.0.0.1:$nginx_port/api/v1/checksum" >"$work/wrk.txt" &
wrk_pid=$!
sleep "$kill_after"
leader=0
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${api_ports[1]}/primary")" = 200 ] \
  && leader=1
other=$((1 - leader))
killed_at=$(date -u +%s)
kill -KILL "${patroni_pids[leader]}" "$(head -n 1 "$work/node$leader/data/postmaster.pid")"
wait "${patroni_pids[leader]}" 2>/dev/null || true
echo "$(date -u +%T) killed node$leader's Patroni and postmaster"
promoted_after=$(wait_for_role "$other" primary 120)
echo "$(date -u +%T) Patroni promoted node$other, $promoted_after s after the kill"
wait "$wrk_pid"
ended_at=$(date -u +%s)
stop_running

echo "nginx answered: $(awk '{print $9}' "$work/nginx/access.log" | sort | uniq -c |
  awk '{printf "%s×%s ", $2, $1}')"
grep -E "requests in|Socket errors|99%" "$work/wrk.txt" || true
# Each registry's log line of a 200: "2026-12-15T06:10:00Z 127.0.0.1 200 0000000100000a2f".
awk '$3 == 200 {print $4}' "$work"/registry?.log | sort -u >"$work/answered.txt"
psql -X -q -At -h 127.0.0.1 -p "${pg_ports[other]}" -U postgres -d registry \
  -c "SELECT DISTINCT left(checksum, 16) FROM https_registrations" | sort -u >"$work/stored.txt"
lost=$(comm -23 "$work/answered.txt" "$work/stored.txt" | wc -l)
# Seconds of the day with a 200 from the kill on, and the end of the load; the longest gap
# between two of them (the whole rest of the run when 200s never came back).
gap=$( (awk -v killed="$((killed_at % 86400))" '$3 == 200 {
    split(substr($1, 12, 8), t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]
    if (s >= killed - 1) print s }' "$work"/registry?.log
  echo $((ended_at % 86400))) | sort -n -u |
  awk 'NR > 1 && $1 - last - 1 > gap { gap = $1 - last - 1 } { last = $1 } END { print gap + 0 }')
echo "registrations answered 200: $(wc -l <"$work/answered.txt"), on the new primary: $(wc -l <"$work/stored.txt")"
echo "seconds without a 200 after the kill: $gap"
echo "acknowledged registrations lost: $lost"
[ "$lost" -eq 0 ]
