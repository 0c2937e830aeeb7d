#!/usr/bin/env bash
# An SMS import of ROWS declarations (500 000 by default) while checksum-registry takes
# registrations: 64 keep-alive clients (wrk) post distinct checksums to the server for
# DURATION seconds, first alone, then with `import-sms` started on the same database a
# second in. Reports the server's latency percentiles in both runs, and the import's wall
# time and peak RSS (GNU time). The import should run longer than the measured run; the
# script says when it did not.
#
#   bench/registry_import.sh [path/to/checksum-registry]    (default build/release/...)
#   ROWS=500000 DURATION=10 bench/registry_import.sh
#
# Root: it runs itself in a private network namespace (loopback only). Needs wrk and GNU
# time (apt-get install wrk time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/registry_common.sh"
registry="$(realpath "${1:-$root/build/release/checksum-registry}")"
rows="${ROWS:-500000}"
duration="${DURATION:-10}"
port=18080

run_in_private_network "$0" "$registry"
require_commands wrk
[ -x /usr/bin/time ] || { echo "GNU time is needed (apt-get install time)" >&2; exit 1; }

make_work

# A gateway export: distinct checksums, one declaration a row, as the tool writes them.
python3 - "$rows" >"$work/export.csv" <<'PY'
import hashlib, sys
out = sys.stdout
out.write("received_at,sender,text\r\n")
for n in range(int(sys.argv[1])):
    sum = hashlib.sha256(n.to_bytes(8, "big")).hexdigest()
    out.write(f"2026-03-28T{10 + n // 360000 % 2:02}:{n // 6000 % 60:02}:{n // 100 % 60:02}Z,"
              f"+48600{n % 1000000:06},zglaszam {0x6b1f91dc + n:x} plik {sum}\r\n")
PY

write_post_script "$work/post.lua"

"$registry" serve --db "$work/registry.sqlite" --listen "127.0.0.1:$port" --rate 1000000 \
  2>"$work/server.log" &
track $!
wait_for_port "$port"

echo "checksum-registry: $registry"
echo "machine: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "export: $rows rows, $(du -h "$work/export.csv" | cut -f1)"

run_wrk() {
  wrk -t2 -c64 -d"${duration}s" --timeout 30s --latency -s "$work/post.lua" \
    "http://127.0.0.1:$port/api/v1/checksum" >"$work/wrk.txt"
  sed -n '/Latency Distribution/,/Requests\/sec/p' "$work/wrk.txt"
  grep -E "Socket errors|Non-2xx" "$work/wrk.txt" || true
}

echo
echo "== the server alone, ${duration} s"
run_wrk

echo
echo "== the server while import-sms runs, ${duration} s"
began=$(date +%s.%N)
/usr/bin/time -f "%e %M" -o "$work/import.time" \
  "$registry" import-sms --db "$work/registry.sqlite" "$work/export.csv" >"$work/import.out" 2>&1 &
import_pid=$!
sleep 1
run_wrk
measured_until=$(date +%s.%N)
status=0
wait "$import_pid" || status=$?
cat "$work/import.out"
read -r seconds kilobytes <"$work/import.time"
echo "import-sms: exit status $status, ${seconds} s, peak RSS $((kilobytes / 1024)) MB"
if python3 -c "import sys; sys.exit(0 if $began + $seconds < $measured_until else 1)"; then
  echo "NOTE: the import ended before the measured run did; its percentiles include time" \
       "without it (raise ROWS or lower DURATION)"
fi
