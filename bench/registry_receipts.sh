#!/usr/bin/env bash
# The load benchmark of checksum-registry (as registry_load.sh: 64 keep-alive clients posting
# registrations for DURATION seconds) signing a receipt for every registration
# (serve --receipt-key), against the same load without receipts. The runs alternate, ROUNDS
# times each, each on a fresh database. An Ed25519 signature costs about as much CPU as the
# rest of a registration, so the rate drops; with receipts it must still meet
# registry_load.sh's target, 2000 durable registrations a second.
#
#   bench/registry_receipts.sh [path/to/checksum-registry]    (default build/release/...)
#   DURATION=10 CLIENTS=64 ROUNDS=2 bench/registry_receipts.sh
#
# Runs itself in a private network namespace (unshare -n, so root), like registry_load.sh.
# Needs wrk and curl.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
duration="${DURATION:-10}"
clients="${CLIENTS:-64}"
rounds="${ROUNDS:-2}"
port=18080

run_in_private_network "$0" "$registry"
require_commands wrk curl

make_work

write_post_script "$work/post.lua"
"$registry" keygen "$work/receipt.key" >/dev/null

# One run; writes the durable registrations a second to $work/rate. $1: "receipts" to sign.
run() {
  local key=()
  [ "$1" = receipts ] && key=(--receipt-key "$work/receipt.key")
  rm -f "$work/run.sqlite"*
  "$registry" serve --db "$work/run.sqlite" --listen "127.0.0.1:$port" --rate 1000000 \
    "${key[@]}" 2>"$work/server.log" &
  track $!
  wait_for_port "$port"
  # The answers carry a receipt exactly when asked to.
  local answer
  answer="$(curl -sS --data "sha256=$(printf '%064d' 0)" "http://127.0.0.1:$port/api/v1/checksum")"
  if [ "$1" = receipts ] && ! grep -q '^Pokwitowanie: ' <<<"$answer"; then
    echo "no receipt in the answer: $answer" >&2
    exit 1
  fi
  wrk -t2 -c"$clients" -d"${duration}s" -s "$work/post.lua" \
    "http://127.0.0.1:$port/api/v1/checksum" >"$work/wrk.txt"
  stop_running || true
  # The registration checked above is not part of the run.
  echo $(( ($(grep -c ' 200 ' "$work/server.log" || true) - 1) / duration )) >"$work/rate"
}

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
alternate_rounds "$rounds" none receipts "without receipts" "with receipts"
if [ "$with" -lt 2000 ]; then
  echo "with receipts below 2000 registrations/s" >&2
  exit 1
fi
