#!/usr/bin/env bash
# A deadline rush through the README's nginx front: for each count of CLIENTS, that many
# keep-alive HTTPS clients (wrk) post distinct checksums for DURATION seconds to nginx, set up
# with the README's own configuration (only ports, paths and user replaced), in front of
# checksum-registry with its rate limit set above the load. Reports wrk's latency
# percentiles, the statuses nginx answered, and whether the rows stored equal the 200s; and,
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

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=submit.zpx.pl" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# The README's configuration with the same replacements as the end-to-end tests make.
python3 - "$root/README.md" "$work" "$registry_port" "$nginx_port" >"$work/nginx.conf" <<'PY'
import re, sys
readme, work, upstream, port = sys.argv[1:]
[config] = re.findall(r"```nginx\n(.*?)```", open(readme).read(), flags=re.S)
for old, new in [
    ("user www-data;", "user root;"),
    ("pid /run/nginx.pid;", f"pid {work}/nginx.pid;"),
    ("/var/log/nginx/checksum-registry.error.log", f"{work}/error.log"),
    ("/var/log/nginx/checksum-registry.access.log", f"{work}/access.log"),
    ("server 127.0.0.1:8080;", f"server 127.0.0.1:{upstream};"),
    ("listen 443 ssl http2;", f"listen 127.0.0.1:{port} ssl http2;"),
    ("/etc/ssl/zpx/fullchain.pem", f"{work}/cert.pem"),
    ("/etc/ssl/zpx/privkey.pem", f"{work}/key.pem"),
    ("http {\n", f"http {{\n    client_body_temp_path {work}/body;\n"
                 f"    proxy_temp_path {work}/proxy;\n"),
]:
    assert config.count(old) == 1, old
    config = config.replace(old, new)
print(config)
PY

# Every request posts a different checksum, as a contest's worth of contestants would.
cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Host"] = "submit.zpx.pl"
local counter = 0
setup = function(thread)
  counter = counter + 1
  thread:set("id", counter)
end
local n = 0
request = function()
  n = n + 1
  local sum = string.format("%032x%08x%024x", id, n, math.random(0, 0x7fffffff))
  return wrk.format(nil, "/api/v1/checksum", nil, "sha256=" .. sum)
end
LUA

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "disk of the database: $(df -h "$work" | awk 'NR == 2 {print $1}')"
dd if=/dev/zero of="$work/dsync.test" bs=4k count=500 oflag=dsync 2>"$work/dd.txt"
seconds=$(awk '/copied/ {print $(NF-3)}' "$work/dd.txt")
echo "fsync baseline: 500 synchronous 4 KiB writes in ${seconds} s: $(python3 -c "print(round(500 / $seconds))") a second"
rm -f "$work/dsync.test"

for clients in $client_counts; do
  rm -rf "$work/db" "$work/body" "$work/proxy" "$work"/*.log
  mkdir -p "$work/db" "$work/body" "$work/proxy"
  "$registry" serve --db "$work/db/rush.sqlite" --listen "127.0.0.1:$registry_port" \
    --trusted-proxy 127.0.0.1 --rate 1000000 2>"$work/registry.log" &
  pids=($!)
  wait_for_port "$registry_port"
  nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" -g "daemon off;" &
  pids+=($!)
  wait_for_port "$nginx_port"

  echo
  echo "== $clients clients, ${duration} s"
  wrk -t2 -c"$clients" -d"${duration}s" --timeout 30s --latency -s "$work/post.lua" \
    "https://127.0.0.1:$nginx_port/api/v1/checksum" >"$work/wrk.txt"
  sed -n '/Latency Distribution/,/Requests\/sec/p' "$work/wrk.txt"
  grep -E "Socket errors|Non-2xx" "$work/wrk.txt" || true

  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}"
    wait "${pids[i]}" || true
  done
  pids=()
  statuses=$(awk '{print $9}' "$work/access.log" | sort | uniq -c | awk '{printf "%s×%s ", $2, $1}')
  ok=$(awk '$9 == 200' "$work/access.log" | wc -l)
  # Requests wrk left unanswered when it stopped: nginx logs 499 for them, and the registry
  # may have stored some already.
  cut=$(awk '$9 == 499' "$work/access.log" | wc -l)
  stored=$(( $("$registry" export --db "$work/db/rush.sqlite" | wc -l) - 1 ))
  echo "nginx answered: ${statuses}; rows stored: $stored, answers 200: $ok"
  if [ "$stored" -lt "$ok" ] || [ "$stored" -gt $(( ok + cut )) ]; then
    echo "MISMATCH: the rows stored are not the 200s (and at most the $cut cut off)" >&2
  fi
done
