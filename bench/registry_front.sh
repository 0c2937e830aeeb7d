#!/usr/bin/env bash
# Whether one address can block the registry's nginx front, and how a rush fares when the
# workers are starved of processor time; each with the shipped configuration
# (packaging/registry/nginx.conf) and, side by side, with another one given as BEFORE (for
# example the one of an earlier commit, `git show REV:packaging/registry/nginx.conf`).
#
# Trickle: bench/front_trickle.py holds, from 127.0.0.2, 33 HTTP/2 connections of 128 streams
# and 300 HTTP/1.1 connections, each trickling a registration's body a byte every 4 s, for
# SECONDS_EACH (default 60), while a normal `curl --data sha256=...` from 127.0.0.1 registers every
# 3 s; it reports the normal client's statuses and the trickled requests still open.
# Rush: RUSH clients (default 5000) at once, each a new TLS connection (wrk with
# Connection: close, for SECONDS_EACH), with nginx's workers pinned to one processor beside a busy
# loop; it reports the statuses nginx logged and the connections wrk saw fail (a handshake
# that nginx drops is a read error of wrk's).
#
#   BEFORE=old-nginx.conf bench/registry_front.sh [path/to/checksum-registry]
#
# Root: it runs itself in a private network namespace (loopback only). Needs nginx-light,
# wrk, curl, openssl, python3-h2 and taskset.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
seconds="${SECONDS_EACH:-60}"
rush="${RUSH:-5000}"
registry_port=18080
nginx_port=18443

run_in_private_network "$0" "$registry"
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
require_commands wrk nginx openssl curl taskset
ulimit -n "$(ulimit -Hn)"
make_work

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=submit.zpx.pl" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
write_post_script "$work/post.lua"
echo 'wrk.headers["Connection"] = "close"' >>"$work/post.lua"

measure() {
  local name="$1" example="$2"
  echo
  echo "== $name: $example"
  start_front "$work/db/front.sqlite" "$example"
  echo "-- trickle, ${seconds} s (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  /usr/bin/python3 "$root/bench/front_trickle.py" "$nginx_port" "$seconds"
  stop_running || true

  # One address makes the whole rush here: its share is lifted, so that the handshakes alone
  # are measured.
  sed 's/limit_conn per_address 32;/limit_conn per_address 60000;/' "$example" >"$work/rush.conf"
  start_front "$work/db/front.sqlite" "$work/rush.conf"
  echo "-- rush of $rush new TLS connections, workers on one starved processor" \
    "(load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  taskset -c 0 sh -c 'while :; do :; done' &
  track $!
  for worker in $(pgrep -f "nginx: worker process" || true); do
    taskset -pc 0 "$worker" >/dev/null
  done
  taskset -c 1 wrk -t2 -c"$rush" -d"${seconds}s" --timeout 60s -s "$work/post.lua" \
    "https://127.0.0.1:$nginx_port/api/v1/checksum" >"$work/wrk.txt" 2>&1 || true
  grep -E "requests in|Socket errors|Non-2xx" "$work/wrk.txt" || true
  stop_running || true
  echo "nginx answered: $(awk '{print $9}' "$work/access.log" | sort | uniq -c |
    awk '{printf "%s×%s ", $2, $1}')"
}

if [ -n "${BEFORE:-}" ]; then
  # An example from before the IPv6 listener gets one, as the helper expects it.
  sed 's/^\( *\)listen 443 ssl http2;$/&\n\1listen [::]:443 ssl http2;/' "$BEFORE" \
    | awk '!/listen \[::\]:443/ || !seen++' >"$work/before.conf"
  measure before "$work/before.conf"
fi
measure shipped "$root/packaging/registry/nginx.conf"
