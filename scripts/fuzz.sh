#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each for a fixed time, FUZZ_SECONDS
# (default 6), on its seed corpus in fuzz/corpus/<target>, two at a time. A crash, a
# sanitizer's report or a broken property fails the run: the input that did it is kept in
# build/fuzz/findings/<target>/ and printed here as a hex dump, since a CI run may keep no
# files. Inputs found new on the way go to build/fuzz/work/<target>/, not into the tree.
# Builds and runs are niced, like the builds of test.sh, so that tests running meanwhile
# keep their time limits.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-6}"

echo "== build: fuzz"
cmake --preset fuzz >/dev/null
nice -n 10 cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"

findings=build/fuzz/findings
work=build/fuzz/work
rm -rf "$findings" "$work"

# Runs target $1; its whole output goes to $work/$1.log.
run() {
  mkdir -p "$findings/$1" "$work/$1"
  nice -n 10 build/fuzz/fuzz/"fuzz_$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$1/" "$work/$1" "fuzz/corpus/$1" \
    >"$work/$1.log" 2>&1
}

# The line for target $1 after its run: executions and coverage, or the failure and inputs.
report() {
  local log="$work/$1.log"
  if [ "$2" -eq 0 ]; then
    local executions coverage
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)"
    echo "fuzz_$1: passed, $executions executions in ${seconds} s, $coverage"
    return 0
  fi
  echo "fuzz_$1: FAILED (exit status $2); the end of its output:"
  tail -n 60 "$log"
  for input in "$findings/$1"/*; do
    [ -f "$input" ] || continue
    echo "-- input $input ($(stat -c %s "$input") bytes):"
    od -A x -t x1z -v "$input" | head -n 256
  done
  return 1
}

targets=()
for corpus in fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done
echo "== fuzz: ${#targets[@]} targets, ${seconds} s each, two at a time"
failed=()
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for target in "${pair[@]}"; do
    run "$target" &
    pids+=("$!")
  done
  for k in "${!pair[@]}"; do
    status=0
    wait "${pids[$k]}" || status=$?
    report "${pair[$k]}" "$status" || failed+=("${pair[$k]}")
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzz FAILED: ${failed[*]} (inputs kept in $findings)"
  exit 1
fi
echo "== fuzz: all targets passed"
