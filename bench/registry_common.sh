# Pieces the registry benchmarks share; sourced, not run.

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
