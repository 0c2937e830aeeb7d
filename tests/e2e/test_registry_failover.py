"""The registry on PostgreSQL through a failover under load: registrations through nginx to
two registries, the primary killed and its synchronous standby promoted. Every registration
answered 200 must survive, and no contestant waits past the bound."""

import csv
import hashlib
import http.client
import io
import ssl
import threading
import time
from dataclasses import dataclass

from conftest import wait_until
from support.online import HOST, PORT
from support.registry import FORM, Nginx, Registry, run_registry

# The fixture pki.
pytest_plugins = ["support.online"]

# No registration may wait longer for its answer, whatever happens to the database.
ANSWER_BOUND = 10.0
CLIENTS = 8
# Registrations answered 200 before the primary is killed, and again after the failover.
ANSWERED = 40
# The load, each part of the failover, and a registry's return to 200.
PHASE_LIMIT = 60.0


def checksum_of(text):
    return hashlib.sha256(text.encode()).hexdigest()


@dataclass
class Answer:
    checksum: str
    began: float
    took: float
    status: int | None


class Load:
    """Clients that each post distinct checksums through the front, one request a
    connection as the tool does, until stop()."""

    def __init__(self, pki, clients=CLIENTS):
        self.context = ssl.create_default_context(cafile=str(pki.ca_file))
        self.answers = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self._client, args=(n,), daemon=True)
                        for n in range(clients)]
        for thread in self.threads:
            thread.start()

    def _client(self, index):
        n = 0
        while not self.stopping.is_set():
            checksum = checksum_of(f"client {index} registration {n}")
            n += 1
            began = time.monotonic()
            # Past the bound, so that a request that hangs is measured, not cut short.
            conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=self.context,
                                               timeout=ANSWER_BOUND + 10)
            try:
                conn.request("POST", "/api/v1/checksum", body=f"sha256={checksum}",
                             headers={"Host": HOST, "Content-Type": FORM})
                answer = conn.getresponse()
                answer.read()
                status = answer.status
            except (OSError, http.client.HTTPException):
                status = None
            finally:
                conn.close()
            with self.lock:
                self.answers.append(Answer(checksum, began, time.monotonic() - began, status))
            if status != 200:
                # As the tool's user would, after a short while.
                self.stopping.wait(0.1)

    def snapshot(self):
        with self.lock:
            return list(self.answers)

    def count(self, status, since=0.0):
        return sum(1 for a in self.snapshot() if a.status == status and a.began >= since)

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(timeout=ANSWER_BOUND + 15)
        assert not any(thread.is_alive() for thread in self.threads)


def stored_checksums(db):
    run = run_registry(["export", "--db", db])
    assert run.returncode == 0, run.stderr
    return {row["sha256"] for row in csv.DictReader(io.StringIO(run.stdout.decode()))}


# The pair first, so that it goes after the registries and nginx.
def test_registrations_survive_a_failover_under_load(private_postgres_pair, start, pki,
                                                     tmp_path, capsys):
    pair = private_postgres_pair
    # Both registries find whichever server accepts writes.
    uri = pair.multi_host_uri(pair.create_database())
    args = ["--trusted-proxy", "127.0.0.1", "--rate", "1000000"]
    first = start(Registry(tmp_path / "first", db=uri, args=args))
    second = start(Registry(tmp_path / "second", db=uri, args=args))
    # The shipped front, its upstream of two registries both up.
    start(Nginx(tmp_path / "nginx", PORT, [first.port, second.port], pki.server))

    load = Load(pki)
    try:
        wait_until(lambda: load.count(200) >= ANSWERED, f"{ANSWERED} registrations",
                   PHASE_LIMIT)
        killed_at = time.monotonic()
        pair.primary.kill()
        # With no server accepting writes the registries answer 503 at once, not late.
        wait_until(lambda: load.count(503, since=killed_at), "a 503 after the kill",
                   PHASE_LIMIT)
        promoted_at = time.monotonic()
        pair.failover()
        # The promoted server has no standby to confirm its commits, which wait: the
        # registries give up on them and answer 503 within the bound, never 200 ...
        wait_until(lambda: any(a.status == 503 and a.began >= promoted_at and a.took >= 2
                               for a in load.snapshot()),
                   "a 503 for a commit no standby confirmed", PHASE_LIMIT)
        # ... until the organisers let it commit alone.
        pair.set_synchronous(pair.primary, "")
        wait_until(lambda: load.count(200, since=promoted_at) >= ANSWERED,
                   f"{ANSWERED} registrations after the failover", PHASE_LIMIT)
    finally:
        load.stop()

    answers = load.answers
    accepted = {a.checksum for a in answers if a.status == 200}
    stored = stored_checksums(uri)
    lost = accepted - stored
    refused = [a for a in answers if a.status == 503]
    refusing = max(a.began + a.took for a in refused) - min(a.began for a in refused)
    with capsys.disabled():
        print(f"\nfailover under load: {len(answers)} requests, 200: {len(accepted)}, "
              f"503: {len(refused)}, rows found: {len(stored)}, lost: {len(lost)}; "
              f"503s for {refusing:.1f} s, promotion {promoted_at - killed_at:.1f} s after "
              f"the kill; longest answer {max(a.took for a in answers):.1f} s")
    assert lost == set()
    assert max(a.took for a in answers) <= ANSWER_BOUND
    assert {a.status for a in answers} <= {200, 503}
    # Each registry found the new primary by itself.
    for registry in (first, second):
        status, _, body = registry.register(checksum_of(f"after, {registry.port}"))
        assert status == 200, body
