"""Real PostgreSQL 15 clusters for the registry's end-to-end tests: a primary and a
synchronous standby, reached over Unix sockets only. A socket is a file, so one pair started
outside serves test files that each run in a network namespace of their own, and parallel
runs never fight over a TCP port. The ctest fixture runs this file:

    python3 tests/e2e/support/postgres.py start FOLDER   (writes FOLDER/postgres.json)
    python3 tests/e2e/support/postgres.py stop FOLDER

and the tests find the description through CHECKSUM_REGISTRY_POSTGRES. Standard library only.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

PG_BIN = Path("/usr/lib/postgresql/15/bin")
# initdb and postgres refuse to run as root.
OWNER = "postgres"
# The role the registry and the tests log in as; local sockets trust everyone.
ROLE = "registry_tests"
DESCRIPTION_VARIABLE = "CHECKSUM_REGISTRY_POSTGRES"
DESCRIPTION_FILE = "postgres.json"
# The servers of one pair share a socket folder; the port only names each one's socket file.
FIRST_PORT = 15433
# Every start, stop, promotion, query and wait of a server.
LIMIT = 30.0
CONFIG = """
listen_addresses = ''
unix_socket_permissions = 0777
wal_level = replica
max_wal_senders = 10
wal_keep_size = 64MB
max_connections = 200
shared_buffers = 16MB
# A killed process loses nothing the kernel holds; only a crashed machine would.
fsync = off
log_line_prefix = '%m [%p] '
"""
HBA = """
local all all trust
local replication all trust
"""


class PostgresError(Exception):
    pass


def wait_for(condition, what, limit=LIMIT, interval=0.05):
    """Polls `condition` until it holds, for at most `limit` seconds; returns its value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise PostgresError(f"waited {limit} s for {what} in vain")
        time.sleep(interval)


def tool_env():
    return {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "PGCONNECT_TIMEOUT": "5"}


def as_owner(argv, limit=LIMIT):
    """Runs a PostgreSQL program as the owner of the clusters; fails on a non-zero status."""
    command = ["setpriv", f"--reuid={OWNER}", f"--regid={OWNER}", "--init-groups", "--",
               *map(str, argv)]
    run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=limit, env=tool_env())
    if run.returncode != 0:
        raise PostgresError(f"{argv[0]} ended with status {run.returncode}:\n"
                            f"{run.stdout.decode(errors='replace')}"
                            f"{run.stderr.decode(errors='replace')}")
    return run


def owned_folder(path):
    path.mkdir(mode=0o755)
    shutil.chown(path, OWNER, OWNER)
    return path


def alive(pid):
    """Whether `pid` runs (a zombie waiting for its parent does not)."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return False
    return fields[0] != "Z"


class Server:
    """One cluster: its data folder, and its socket `port` in the pair's socket folder."""

    def __init__(self, data, port, sockets):
        self.data = Path(data)
        self.port = int(port)
        self.sockets = Path(sockets)

    @property
    def log(self):
        return self.data.parent / f"{self.data.name}.log"

    def conninfo(self, database="postgres"):
        return (f"postgresql:///{database}?host={self.sockets}&port={self.port}"
                f"&user={ROLE}")

    def start(self):
        as_owner([PG_BIN / "pg_ctl", "-D", self.data, "-l", self.log, "-w",
                  "-t", int(LIMIT), "start"], LIMIT + 5)

    def stop(self, mode="fast"):
        if self.postmaster_pid() is not None:
            as_owner([PG_BIN / "pg_ctl", "-D", self.data, "-m", mode, "-w",
                      "-t", int(LIMIT), "stop"], LIMIT + 5)

    def postmaster_pid(self):
        """The running postmaster's process id, or None."""
        try:
            pid = int((self.data / "postmaster.pid").read_text().split("\n", 1)[0])
        except (OSError, ValueError):
            return None
        return pid if alive(pid) else None

    def kill(self):
        """SIGKILL to the postmaster, as a crash would; waits until it and its children end."""
        pid = self.postmaster_pid()
        if pid is not None:
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not alive(pid), "the killed postmaster to end")
        # Its backends notice the postmaster's death and end on their own.
        wait_for(lambda: not processes_in(self.data), "the killed server's processes to end")

    def promote(self):
        as_owner([PG_BIN / "pg_ctl", "-D", self.data, "-w", "-t", int(LIMIT), "promote"],
                 LIMIT + 5)

    def query(self, sql, database="postgres"):
        """The rows of `sql`'s last result, each a list of texts."""
        run = subprocess.run(
            [PG_BIN / "psql", "-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1",
             "-d", self.conninfo(database), "-c", sql],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT, env=tool_env())
        if run.returncode != 0:
            raise PostgresError(f"psql {sql!r} on port {self.port}: "
                                f"{run.stderr.decode(errors='replace')}")
        return [line.split("\t") for line in run.stdout.decode().splitlines()]

    def value(self, sql, database="postgres"):
        rows = self.query(sql, database)
        return rows[0][0] if rows else None

    def describe(self):
        return {"data": str(self.data), "port": self.port}


def processes_in(folder):
    """Process ids of the postgres processes that work in `folder` (their current folder)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cwd = os.readlink(entry / "cwd")
        except OSError:
            continue
        if (cwd == str(folder) or cwd.startswith(f"{folder}/")) and alive(int(entry.name)):
            found.append(int(entry.name))
    return found


class Pair:
    """A primary and its synchronous standby in a temporary folder of their own; after a
    failover, the promoted standby is the primary."""

    def __init__(self, root, primary, standby, next_port):
        self.root = Path(root)
        self.sockets = self.root / "sockets"
        self.primary = primary
        self.standby = standby
        self.next_port = next_port

    @classmethod
    def create(cls):
        # Reachable by the owner all the way down: a folder under /tmp, 0755.
        root = Path(tempfile.mkdtemp(prefix="registry-postgres-", dir="/tmp"))
        os.chmod(root, 0o755)
        shutil.chown(root, OWNER, OWNER)
        pair = cls(root, None, None, FIRST_PORT)
        try:
            owned_folder(pair.sockets)
            pair.primary = pair._initdb()
            pair.primary.start()
            pair.make_standby()
            pair.make_synchronous()
        except BaseException:
            pair.remove()
            raise
        return pair

    @classmethod
    def from_description(cls, description):
        servers = [Server(s["data"], s["port"], Path(description["root"]) / "sockets")
                   for s in (description["primary"], description["standby"])]
        return cls(description["root"], *servers, description["next_port"])

    def describe(self):
        return {"root": str(self.root), "sockets": str(self.sockets), "role": ROLE,
                "primary": self.primary.describe(), "standby": self.standby.describe(),
                "next_port": self.next_port}

    def _new_server(self, name):
        server = Server(self.root / name, self.next_port, self.sockets)
        self.next_port += 1
        return server

    def _initdb(self):
        server = self._new_server("primary")
        as_owner([PG_BIN / "initdb", "-D", server.data, "-U", ROLE, "--auth=trust",
                  "-E", "UTF8", "--no-locale", "--no-sync"], 120)
        with open(server.data / "postgresql.conf", "a") as config:
            config.write(CONFIG + f"port = {server.port}\n"
                         f"unix_socket_directories = '{self.sockets}'\n")
        (server.data / "pg_hba.conf").write_text(HBA)
        return server

    def make_standby(self):
        """A new standby of the current primary, made by a base backup, started and
        streaming: the pair's standby from now on. It carries the synchronous setting, as a
        server meant to take over would; a standby ignores it."""
        name = f"standby-{self.next_port}"
        server = self._new_server(name)
        as_owner([PG_BIN / "pg_basebackup", "-d", self.primary.conninfo(), "-D", server.data,
                  "-R", "-X", "stream", "--checkpoint=fast", "--no-sync"], 120)
        # Its cluster_name is the name its primary lists it under.
        with open(server.data / "postgresql.auto.conf", "a") as config:
            config.write(f"port = {server.port}\ncluster_name = '{name}'\n"
                         "synchronous_standby_names = '*'\n")
        server.start()
        wait_for(lambda: self.primary.value(
            "SELECT count(*) FROM pg_stat_replication"
            f" WHERE application_name = '{name}' AND state = 'streaming'") == "1",
            f"{name} to stream")
        self.standby = server

    def make_synchronous(self):
        """Commits wait for the standby from now on. Only once it is attached: with the
        setting and no standby, every commit would wait for ever."""
        self.set_synchronous(self.primary, "*")
        wait_for(lambda: self.primary.value(
            "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'") != "0",
            "the standby to be synchronous")

    @staticmethod
    def set_synchronous(server, names):
        server.query(f"ALTER SYSTEM SET synchronous_standby_names = '{names}'")
        server.query("SELECT pg_reload_conf()")
        wait_for(lambda: server.value("SHOW synchronous_standby_names") == names,
                 "the synchronous setting to take effect")

    def create_database(self):
        """A fresh database on the primary; returns its name."""
        name = f"registry_{uuid.uuid4().hex[:16]}"
        self.primary.query(f'CREATE DATABASE "{name}"')
        return name

    def drop_database(self, name):
        """Removes database `name`, and the connections a test left to it, so that a run's
        many databases never fill the disk (or wait in its cache to be written)."""
        self.primary.query(f'DROP DATABASE "{name}" WITH (FORCE)')

    def database_uri(self, name):
        """libpq's URI of database `name` on the primary alone."""
        return self.primary.conninfo(name)

    def multi_host_uri(self, name):
        """A URI that finds whichever of the two accepts writes, as a registry that must
        follow a failover would be given."""
        servers = (self.primary, self.standby)
        hosts = ",".join(str(s.sockets) for s in servers)
        ports = ",".join(str(s.port) for s in servers)
        return (f"postgresql:///{name}?host={hosts}&port={ports}&user={ROLE}"
                "&target_session_attrs=read-write&connect_timeout=2")

    def failover(self):
        """The standby promoted in place of the (dead) primary, which becomes the pair's
        standby in name only, until make_standby() gives it a real one."""
        self.standby.promote()
        wait_for(lambda: self.standby.value("SELECT pg_is_in_recovery()") == "f",
                 "the promoted standby to accept writes")
        self.primary, self.standby = self.standby, self.primary

    def stop(self):
        """Stops every server of the pair, killing what does not stop in time."""
        failures = []
        for server in self.servers():
            try:
                server.stop("immediate")
            except (PostgresError, subprocess.TimeoutExpired) as failure:
                failures.append(str(failure))
        for pid in processes_in(self.root):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_for(lambda: not processes_in(self.root), "the pair's processes to end")
        if failures:
            raise PostgresError("\n".join(failures))

    def servers(self):
        """Every cluster in the pair's folder, those replaced by a failover included."""
        return [Server(folder, 0, self.sockets) for folder in sorted(self.root.iterdir())
                if (folder / "PG_VERSION").exists()]

    def remove(self):
        try:
            if self.root.exists():
                self.stop()
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


def load_description(path):
    return Pair.from_description(json.loads(Path(path).read_text()))


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        sys.exit(f"usage: {argv[0]} start|stop FOLDER")
    folder = Path(argv[2])
    description = folder / DESCRIPTION_FILE
    # What an interrupted run left behind goes first.
    if description.exists():
        load_description(description).remove()
        description.unlink()
    if argv[1] == "start":
        folder.mkdir(parents=True, exist_ok=True)
        pair = Pair.create()
        description.write_text(json.dumps(pair.describe(), indent=2) + "\n")
        print(f"PostgreSQL pair in {pair.root}: {description}")


if __name__ == "__main__":
    main(sys.argv)
