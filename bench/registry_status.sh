#!/usr/bin/env bash
# The load benchmark of checksum-registry (as registry_load.sh: 64 keep-alive clients posting
# registrations for DURATION seconds) with the jury's status page open and refreshing in
# headless Chromium, against the same load without the page. Both start from a copy of one
# database that already holds PRELOAD registrations (received over the day before, a tenth
# of them by SMS), so that the page's queries have work to do. The runs alternate, ROUNDS
# times each; the rates must not differ by more than 10 %.
#
#   bench/registry_status.sh [path/to/checksum-registry]    (default build/release/...)
#   DURATION=10 CLIENTS=64 PRELOAD=200000 ROUNDS=2 bench/registry_status.sh
#
# Runs itself in a private network namespace (unshare -n, so root), like registry_load.sh.
# Needs wrk, sqlite3 and chromium.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
duration="${DURATION:-10}"
clients="${CLIENTS:-64}"
preload="${PRELOAD:-200000}"
rounds="${ROUNDS:-2}"
port=18080
status_port=18081

run_in_private_network "$0" "$registry"
require_commands wrk sqlite3 chromium

make_work

write_post_script "$work/post.lua"

# The schema as the server makes it, then the registrations of the day before.
preload_registrations "$registry" "$work/base.sqlite" "$preload" 86400

# One run; writes the durable registrations a second to $work/rate. $1: "page" to have the
# page open.
run() {
  rm -f "$work/run.sqlite"*
  cp "$work/base.sqlite" "$work/run.sqlite"
  "$registry" serve --db "$work/run.sqlite" --listen "127.0.0.1:$port" --rate 1000000 \
    --status-listen "$status_port" 2>"$work/server.log" &
  track $!
  wait_for_port "$port"
  wait_for_port "$status_port"
  if [ "$1" = page ]; then
    rm -rf "$work/profile"
    chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --disable-dev-shm-usage --user-data-dir="$work/profile" --remote-debugging-port=0 \
      "http://127.0.0.1:$status_port/" >"$work/browser.log" 2>&1 &
    track $!
    # Until the page is loaded and fetching its figures, on a connection it keeps open;
    # then a few seconds more for the browser to settle, as a page open for long has.
    for _ in $(seq 100); do
      grep -q "127.0.0.1:$status_port" <(ss -tn state established 2>/dev/null) && break
      sleep 0.1
    done
    sleep 5
  fi
  wrk -t2 -c"$clients" -d"${duration}s" -s "$work/post.lua" \
    "http://127.0.0.1:$port/api/v1/checksum" >"$work/wrk.txt"
  if [ "$1" = page ] && ! grep -q "127.0.0.1:$status_port" <(ss -tn state established); then
    echo "the page held no connection to the status listener" >&2
    exit 1
  fi
  stop_running || true
  echo $(( $(grep -c ' 200 ' "$work/server.log" || true) / duration )) >"$work/rate"
}

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores; database: $preload registrations before the runs"
alternate_rounds "$rounds" none page "without the page" "with the page open"
if [ $(( (with - without) * 10 )) -lt $(( -without )) ] ||
   [ $(( (with - without) * 10 )) -gt "$without" ]; then
  echo "the status page costs more than 10 %" >&2
  exit 1
fi
