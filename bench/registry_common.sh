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
# contest's worth of contestants would: each of wrk's threads numbers its own requests. The
# checksum's first 16 digits, which the registry logs, are wrk's thread and that number.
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
  local sum = string.format("%08x%08x%048x", id, n, math.random(0, 0x7fffffff))
  return wrk.format(nil, "/api/v1/checksum", nil, "sha256=" .. sum)
end
LUA
}

# Starts, in $work, checksum-registry ($registry) on $registry_port with the database $1 and
# nginx on $nginx_port in front of it, with the example $2 (the shipped one when none is
# given) made runnable by tests/e2e/support/nginx_front.py, its certificate and key in $work.
# shellcheck disable=SC2154  # root, registry and the ports are the calling script's
start_front() {
  rm -rf "$work/db" "$work/client_body_temp" "$work/proxy_temp" "$work"/*.log
  mkdir -p "$work/db"
  python3 "$root/tests/e2e/support/nginx_front.py" "$work" "$nginx_port" "$registry_port" \
    "$work/cert.pem" "$work/key.pem" ${2:+"$2"}
  "$registry" serve --db "$1" --listen "127.0.0.1:$registry_port" \
    --trusted-proxy 127.0.0.1 --rate 1000000 2>"$work/registry.log" &
  track $!
  wait_for_port "$registry_port"
  nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" -g "daemon off;" &
  track $!
  wait_for_port "$nginx_port"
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

# Makes database $2 in the schema of registry $1, holding $3 registrations, one in ten by
# SMS, received evenly over the last $4 seconds: a contest's worth without a load to make it.
preload_registrations() {
  local registry=$1 db=$2 rows=$3 span=$4 sms=$(($3 / 10))
  rm -f "$db"*
  printf 'received_at,sender,text\r\n' >"$db.empty.csv"
  "$registry" import-sms --db "$db" "$db.empty.csv" >/dev/null
  rm -f "$db.empty.csv"
  sqlite3 "$db" >/dev/null <<SQL
PRAGMA journal_mode=WAL;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $((rows - sms)))
INSERT INTO https_registrations (checksum, received_at, client)
  SELECT printf('%064x', i * 7919), unixepoch() - $span + i * $span / $((rows - sms)),
         '203.0.113.' || (i % 250)
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $sms)
INSERT INTO sms_registrations (checksum, received_at, declared_at, sender, text)
  SELECT printf('%064x', i * 104729), unixepoch() - $span + i * $span / $sms,
         unixepoch() - $span + i * $span / $sms, '+48600' || printf('%06d', i), 'zglaszam'
  FROM n;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
}

# Runs `run $2` and `run $3` (each writing its registrations per second to $work/rate) one
# after the other, $1 rounds, so that both see the same machine; prints each round and the
# averages, described as $4 and $5, and sets $without and $with to the two averages.
alternate_rounds() {
  local rounds="$1" first="$2" second="$3" round a b
  without=0
  with=0
  for round in $(seq "$rounds"); do
    run "$first"
    a=$(cat "$work/rate")
    run "$second"
    b=$(cat "$work/rate")
    echo "round $round: $4 $a/s, $5 $b/s"
    without=$((without + a))
    with=$((with + b))
  done
  without=$((without / rounds))
  with=$((with / rounds))
  echo "durable registrations/s $4: $without"
  echo "durable registrations/s $5: $with"
  awk -v a="$without" -v b="$with" 'BEGIN { printf "change: %+.1f %%\n", (b - a) * 100 / a }'
}

# Runs a command as the user postgres (initdb and postgres refuse root).
as_postgres() {
  setpriv --reuid=postgres --regid=postgres --init-groups -- "$@"
}

pg_bin=/usr/lib/postgresql/15/bin
pg_servers=()
# Starts, in $work/pg, a PostgreSQL 15 primary and a standby it commits to synchronously, as
# the user postgres, over Unix sockets in $work/pg/sockets only (the ports name the sockets),
# fsync on as in a contest; sets $pg_sockets and $pg_port (the primary's). Synchronous commit
# is turned on once the standby is attached: before, every commit would wait for it.
start_postgres_pair() {
  local pg="$work/pg"
  pg_sockets="$pg/sockets"
  pg_port=5441
  chmod 0755 "$work"
  install -d -o postgres -g postgres -m 0755 "$pg" "$pg_sockets"
  as_postgres "$pg_bin/initdb" -D "$pg/primary" -U postgres --auth=trust >/dev/null
  cat >>"$pg/primary/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$pg_sockets'
port = $pg_port
max_connections = 200
shared_buffers = 256MB
CONF
  as_postgres "$pg_bin/pg_ctl" -D "$pg/primary" -l "$pg/primary.log" -w -t 60 start >/dev/null
  pg_servers+=("$pg/primary")
  as_postgres "$pg_bin/pg_basebackup" -h "$pg_sockets" -p "$pg_port" -U postgres \
    -D "$pg/standby" -R -X stream
  echo "port = $((pg_port + 1))" >>"$pg/standby/postgresql.auto.conf"
  as_postgres "$pg_bin/pg_ctl" -D "$pg/standby" -l "$pg/standby.log" -w -t 60 start >/dev/null
  pg_servers+=("$pg/standby")
  wait_for_sql "streaming" "SELECT state FROM pg_stat_replication"
  psql_primary -c "ALTER SYSTEM SET synchronous_standby_names = '*'" -c "SELECT pg_reload_conf()" >/dev/null
  wait_for_sql "sync" "SELECT sync_state FROM pg_stat_replication"
}

# Runs psql on the primary's database postgres with the further arguments, quietly.
psql_primary() {
  psql -X -q -At -h "$pg_sockets" -p "$pg_port" -U postgres -d postgres "$@"
}

# Waits until the primary answers the query $2 with $1, at most 30 s.
wait_for_sql() {
  for _ in $(seq 300); do
    [ "$(psql_primary -c "$2" 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  echo "the primary never answered '$2' with '$1'" >&2
  exit 1
}

# Stops the servers start_postgres_pair started, the standby first.
stop_postgres() {
  local i
  for ((i = ${#pg_servers[@]} - 1; i >= 0; i--)); do
    as_postgres "$pg_bin/pg_ctl" -D "${pg_servers[i]}" -m fast -w -t 60 stop >/dev/null || true
  done
  pg_servers=()
}
