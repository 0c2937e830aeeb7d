# shellcheck shell=bash
# Pieces the registry benchmarks share; sourced, not run.

running=()
# Makes the benchmark's temporary folder, $work, and arranges that on exit the processes
# recorded by `track` are stopped and the folder removed.
make_work() {
  work="$(mktemp -d)"
  trap 'stop_running || true; rm -rf "$work"' EXIT
}

# Records the process $1, started in the background, to be stopped by stop_running.
track() {
  running+=("$1")
}

# Stops the processes recorded, the last started first (SIGTERM), and waits for each; fails
# when one of them ended with a status other than 0.
stop_running() {
  local i status=0
  for ((i = ${#running[@]} - 1; i >= 0; i--)); do
    kill -TERM "${running[i]}" 2>/dev/null || true
    wait "${running[i]}" || status=1
  done
  running=()
  return "$status"
}

# Writes to $1 a wrk script in which every request posts a different checksum, as a
# contest's worth of contestants would: each of wrk's threads numbers its own requests.
write_post_script() {
  cat >"$1" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local threads = 0
setup = function(thread)
  threads = threads + 1
  thread:set("id", threads)
end
local n = 0
request = function()
  n = n + 1
  local sum = string.format("%032x%08x%024x", id, n, math.random(0, 0x7fffffff))
  return wrk.format(nil, "/api/v1/checksum", nil, "sha256=" .. sum)
end
LUA
}

# Waits until something listens on loopback port $1, at most 10 s.
wait_for_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# Runs the calling script again, with the arguments given ("$0" "$registry"), in a private
# network namespace (unshare -n, so root) where only loopback is up, so that its fixed ports
# can't collide with anything; returns there.
run_in_private_network() {
  if [ -z "${REGISTRY_BENCH_NETNS:-}" ]; then
    export REGISTRY_BENCH_NETNS=1
    exec unshare -n "$@"
  fi
  ip link set lo up
}

# Fails unless each command named is there; Debian's package of each has its name, but for
# nginx (nginx-light).
require_commands() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null \
      || { echo "$tool is needed (apt-get install ${tool/#nginx/nginx-light})" >&2; exit 1; }
  done
}
