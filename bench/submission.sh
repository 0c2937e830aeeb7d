#!/usr/bin/env bash
# One submission side by side with curl: the tool (contest confirmed, Internet question
# answered yes, one POST) against
#   curl -s --http2 --cacert CA -d sha256=... URL
# both to the same local nginx speaking HTTP/2 over TLS. Runs in private network and mount
# namespaces (root), where the server's name resolves to 127.0.0.1. Needs nginx (Debian:
# nginx-light) and curl.
# BEFORE, another build of the tool, runs in the same rounds, for a change's figures before
# and after from one run.
#   bench/submission.sh [TOOL] [RUNS] [BEFORE]
# TOOL must be built with an address on this machine, as the test presets are
# (https://submit.zpx.test:47443/api/v1/checksum).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="$(realpath "${1:-$root/build/test-release/checksum-submit}")"
runs="${2:-40}"
before_tool="${3:+$(realpath "${3:-}")}"
url="https://submit.zpx.test:47443/api/v1/checksum"

if [ "${CHECKSUM_SUBMIT_BENCH_INSIDE:-}" != 1 ]; then
  exec unshare --net --mount env CHECKSUM_SUBMIT_BENCH_INSIDE=1 "$0" "$tool" "$runs" \
    ${before_tool:+"$before_tool"}
fi
ip link set lo up
work="$(mktemp -d)"
cleanup() {
  if [ -s "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "127.0.0.1 localhost submit.zpx.test" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
/usr/bin/python3 -c "
import sys
from pathlib import Path
sys.path.insert(0, '$root/tests/e2e')
from support.certs import make_pki
make_pki(Path('$work'), 'submit.zpx.test')
"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work;
  server {
    listen 127.0.0.1:47443 ssl http2;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    location = /api/v1/checksum { return 200 "przyjeto"; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"

head -c 20000 /dev/urandom | base64 >"$work/solution.cpp"
checksum="$(sha256sum "$work/solution.cpp" | cut -d' ' -f1)"
answers="Czy to poprawny konkurs? [t/N] > =>t\n|Czy wysłać przez Internet? [t/N] > =>t\n"
before=()
echo "tool: $tool"
if [ -n "$before_tool" ]; then
  echo "before: $before_tool"
  before=(before "$before_tool $work/solution.cpp" "$answers" --)
fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
SSL_CERT_FILE="$work/ca.pem" "$root/bench/measure.py" "$runs" \
  tool "$tool $work/solution.cpp" "$answers" -- \
  ${before[@]+"${before[@]}"} \
  curl "curl -s --http2 --cacert $work/ca.pem -d sha256=$checksum $url"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
