#!/usr/bin/env bash
# The local path side by side with the two programs it replaces: the tool confirms the
# contest, prints the checksum and the QR code and declines sending, against
#   sh -c 'sha256sum F; qrencode -t UTF8 -l L TEXT'
# with the same file (200 000 random bytes, the largest a contestant may send) and the same
# SMS text. Both are started the same way, through sh, the tool with its answer from a file:
#   sh -c 'exec TOOL F <ANSWERS'
# and, as the floor that no program started so can go below, true(1) started the same way.
# Needs the qrencode program (Debian: qrencode). BEFORE, another build of the tool, runs in
# the same rounds, for a change's figures before and after from one run.
#   bench/startup.sh [TOOL] [RUNS] [BEFORE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="$(realpath "${1:-$root/build/release/checksum-submit}")"
runs="${2:-40}"
before_tool="${3:+$(realpath "${3:-}")}"
before=()
command -v qrencode >/dev/null || { echo "qrencode is missing (apt-get install qrencode)"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 200000 /dev/urandom >"$work/solution.cpp"
# One piece of input: the first question takes it, the Internet question meets its end.
printf 't\n' >"$work/answers"
checksum="$(sha256sum "$work/solution.cpp" | cut -d' ' -f1)"
text="smsto:+48123456789:zglaszam $(printf '%x' "$(date +%s)") plik $checksum"

echo "tool: $tool"
ldd "$tool" | awk '{print "  links " $1}'
if [ -n "$before_tool" ]; then
  echo "before: $before_tool"
  before=(before "/bin/sh -c 'exec $before_tool $work/solution.cpp <$work/answers'" --)
fi
# Other work on the machine slows the three processes of the peers more than the tool's two.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/bench/measure.py" "$runs" \
  tool "/bin/sh -c 'exec $tool $work/solution.cpp <$work/answers'" -- \
  ${before[@]+"${before[@]}"} \
  peers "/bin/sh -c 'sha256sum $work/solution.cpp; qrencode -t UTF8 -l L \"$text\"'" -- \
  floor "/bin/sh -c 'exec true $work/solution.cpp <$work/answers'"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
