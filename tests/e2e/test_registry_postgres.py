"""checksum-registry on PostgreSQL: serve's start check, two registries migrating one empty
database at once, every command on a database of it, and serve's answers while the
synchronous standby or the primary is lost and after it is back."""

import csv
import datetime
import hashlib
import io
import json
import re
import sqlite3
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import wait_until
from support.postgres import Pair
from support.registry import Registry, http_request, keygen, run_registry

# The contestant's tool gives up after 10 s; an answer must come before.
ANSWER_LIMIT = 10.0
# How long a test waits for registrations to work again after the database came back.
RECOVERY_LIMIT = 60.0
# A sender the array literals must carry whole: a quote, a backslash, braces and a comma.
AWKWARD_SENDER = 'B"A\\{x,y}'
STATUS_LINE = re.compile(r"^checksum-registry: strona stanu dla jury na 127\.0\.0\.1:(\d+)", re.M)


def checksum_of(n):
    return hashlib.sha256(f"rozwiązanie {n}".encode()).hexdigest()


def export(db):
    run = run_registry(["export", "--db", db])
    assert run.returncode == 0, run.stderr
    return run.stdout.decode()


def stats(db, *args):
    run = run_registry(["stats", "--db", db, "--json", *args])
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def lasting_figures(db):
    """stats with a deadline, without what changes with the time it is taken."""
    figures = stats(db, "--deadline", "2026-03-28T10:15:40Z")
    return {k: v for k, v in figures.items() if k not in ("taken_at", "per_minute", "last_minute")}


def timed_register(registry, checksum):
    """Registers `checksum`: (status, headers, seconds the answer took)."""
    began = time.monotonic()
    status, headers, _ = registry.register(checksum)
    return status, headers, time.monotonic() - began


def serve(db, *args):
    """serve that is expected to refuse to start: its run to the end."""
    return run_registry(["serve", "--db", db, "--listen", "127.0.0.1:0", *args], timeout=60)


@pytest.mark.parametrize("setup, args, refusal", [
    pytest.param("synchronous", [], None, id="synchronous-standby"),
    pytest.param("lone", [], "synchronous_standby_names jest puste", id="lone-primary"),
    pytest.param("lone", ["--allow-single-database"], None, id="lone-primary-allowed"),
    pytest.param("commit-local", [], "synchronous_commit = local zamiast on albo remote_apply",
                 id="commit-local"),
    pytest.param("commit-local", ["--allow-single-database"], None, id="commit-local-allowed"),
    # Even when allowed: a standby takes no writes.
    pytest.param("standby", ["--allow-single-database"], "to serwer zapasowy", id="standby"),
])
def test_start_check(request, postgres_pair, tmp_path, start, setup, args, refusal):
    pair = postgres_pair
    if setup == "lone":
        pair = request.getfixturevalue("private_postgres_pair")
        pair.standby.stop()
        Pair.set_synchronous(pair.primary, "")
    name = pair.create_database()
    if setup == "standby":
        # A synchronous commit waits for the standby's disk, not for it to apply the change.
        wait_until(lambda: pair.standby.value(
            f"SELECT count(*) FROM pg_database WHERE datname = '{name}'") == "1",
            "the standby to have the new database", RECOVERY_LIMIT)
    db = {
        "synchronous": pair.database_uri(name),
        "lone": pair.database_uri(name),
        # As the registry's session sees it, whatever the server's default.
        "commit-local": pair.database_uri(name) + "&options=-csynchronous_commit%3Dlocal",
        "standby": pair.standby.conninfo(name) + "&target_session_attrs=any",
    }[setup]
    if refusal:
        run = serve(db, *args)
        assert run.returncode == 1
        lines = run.stderr.decode().splitlines()
        assert len(lines) == 1 and refusal in lines[0], lines
        if not args:
            assert "--allow-single-database" in lines[0]
        return
    registry = start(Registry(tmp_path, db=db, args=args))
    assert registry.register(checksum_of(1))[0] == 200


def test_two_registries_migrate_one_empty_database_at_once(postgres_pair, tmp_path, start):
    name = postgres_pair.create_database()
    db = postgres_pair.database_uri(name)
    with ThreadPoolExecutor(2) as pool:
        starting = [pool.submit(Registry, tmp_path / f"registry-{i}", db) for i in range(2)]
        registries = [start(future.result()) for future in starting]
    assert postgres_pair.primary.query("SELECT version FROM schema_version", name) == [["6"]]
    # The same new checksums through both at once: each counts once among the distinct.
    posts = [(registry, checksum_of(n)) for n in range(20) for registry in registries]
    with ThreadPoolExecutor(8) as pool:
        statuses = list(pool.map(lambda post: post[0].register(post[1])[0], posts))
    assert statuses == [200] * len(posts)
    figures = stats(db)
    assert (figures["https"], figures["distinct_checksums"]) == (40, 20)
    assert postgres_pair.primary.value(
        "SELECT count(DISTINCT checksum) FROM https_registrations", name) == "20"


def test_every_command_on_postgresql(postgres_pair, tmp_path, start):
    name = postgres_pair.create_database()
    # Local sockets trust everyone, so the passwords only have to stay out of sight.
    db = postgres_pair.database_uri(name).replace(
        "postgresql://", "postgresql://registry_tests:haslo1@", 1) + "&password=haslo2"
    registry = start(Registry(tmp_path, db=db, args=["--status-listen", "0"]))
    solution = tmp_path / "rozw.cpp"
    solution.write_bytes(b"int main() {}\n")
    https_sum = hashlib.sha256(solution.read_bytes()).hexdigest()
    sms_sum = checksum_of("sms")
    assert registry.register(https_sum)[0] == 200

    sms = tmp_path / "sms.csv"
    quoted_sender = AWKWARD_SENDER.replace('"', '""')
    sms.write_text(f'received_at,sender,text\r\n2026-03-28T10:15:40Z,"{quoted_sender}",'
                   f'"zglaszam 6b1f91dc plik {sms_sum}"\r\n')
    outputs = []
    for added in ("Dodano zgłoszeń: 1, już były w bazie: 0",
                  "Dodano zgłoszeń: 0, już były w bazie: 1"):
        run = run_registry(["import-sms", "--db", db, str(sms)])
        assert run.returncode == 0 and added in run.stdout.decode(), run
        outputs.append(run)

    rows = list(csv.DictReader(io.StringIO(export(db))))
    assert [(r["channel"], r["sha256"], r["sender"]) for r in rows] == [
        ("sms", sms_sum, AWKWARD_SENDER), ("https", https_sum, "")]
    figures = stats(db)
    assert (figures["https"], figures["sms"], figures["distinct_checksums"]) == (1, 1, 2)

    tomorrow = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1))
    deadline = tomorrow.strftime("%Y-%m-%dT%H:%M:%SZ")
    verified = run_registry(["verify", "--db", db, "--deadline", deadline, str(solution)])
    assert verified.returncode == 0 and "wynik: w terminie" in verified.stdout.decode()

    key = tmp_path / "seal.key"
    keygen(key)
    sealed = run_registry(["seal", "--db", db, "--receipt-key", str(key),
                           str(tmp_path / "seal.txt")])
    assert sealed.returncode == 0, sealed.stderr
    # The status page reads the counts and the seal on a connection of its own.
    port = int(STATUS_LINE.search(registry.stderr)[1])
    status, _, body = http_request(port, "GET", "/status.json")
    page = json.loads(body)
    assert status == 200 and (page["https"], page["sms"], page["seal"]["registrations"]) == (1, 1, 2)

    # The jury's offline copy: the same rows in the same order, the same verdict.
    copy = tmp_path / "copy.sqlite"
    backup = run_registry(["backup", "--db", db, str(copy)])
    assert backup.returncode == 0, backup.stderr
    outputs.append(backup)
    assert export(str(copy)) == export(db)
    # The copy's counts are SQLite's triggers' own.
    assert lasting_figures(str(copy)) == lasting_figures(db)
    seals = "SELECT sealed_at, registrations, sha256 FROM seals"
    assert sqlite3.connect(copy).execute(seals).fetchall() == [
        tuple(map(int, row[:2])) + (row[2],) for row in postgres_pair.primary.query(seals, name)]
    offline = run_registry(["verify", "--db", str(copy), "--deadline", deadline, str(solution)])
    assert offline.stdout == verified.stdout

    shown = registry.stderr + "".join(
        (run.stdout + run.stderr).decode() for run in [*outputs, verified, sealed])
    assert "haslo" not in shown and name in shown


READERS = (["export"], ["stats"])


@pytest.mark.parametrize("schema, commands, refusal", [
    # Only a command that writes makes the tables.
    pytest.param("", READERS, "brak tabel rejestru", id="none"),
    pytest.param("CREATE TABLE schema_version (version integer NOT NULL);"
                 " INSERT INTO schema_version VALUES (7)",
                 (*READERS, ["serve", "--listen", "127.0.0.1:0"]),
                 "baza danych ma schemat w wersji 7, nowszej niż znana temu programowi (6)",
                 id="newer"),
])
def test_schema_refused(postgres_pair, schema, commands, refusal):
    name = postgres_pair.create_database()
    if schema:
        postgres_pair.primary.query(schema, name)
    tables = "SELECT string_agg(tablename, ',') FROM pg_tables WHERE schemaname = 'public'"
    before = postgres_pair.primary.value(tables, name)
    db = postgres_pair.database_uri(name)
    for command in commands:
        run = run_registry([command[0], "--db", db, *command[1:]])
        assert run.returncode == 1
        assert refusal in run.stderr.decode(), run.stderr
    assert postgres_pair.primary.value(tables, name) == before


def refused_quickly(registry, checksum):
    status, headers, took = timed_register(registry, checksum)
    assert status == 503 and took < ANSWER_LIMIT
    assert int(headers["Retry-After"]) > 0
    return took


def test_standby_lost_then_back(private_postgres_pair, tmp_path, start):
    pair = private_postgres_pair
    db = pair.database_uri(pair.create_database())
    registry = start(Registry(tmp_path, db=db))
    assert registry.register(checksum_of(0))[0] == 200
    pair.standby.stop()
    # The first waits for the standby until the commit's wait is cancelled; those behind it
    # fail together.
    with ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda n: refused_quickly(registry, checksum_of(n)), range(1, 9)))
    assert registry.stderr.count("zapis niepotwierdzony") == 1, registry.stderr
    pair.standby.start()
    wait_until(lambda: registry.register(checksum_of(9))[0] == 200,
               "registrations to work again with the standby back", RECOVERY_LIMIT)
    assert registry.stderr.count("zapis znów działa") == 1, registry.stderr


# A killed postmaster stays a zombie where nothing reaps orphans, and its pid file keeps a
# restart away; an immediate stop ends it as abruptly (no checkpoint, crash recovery at the
# next start) and lets it start again.
@pytest.mark.parametrize("loss, recovery", [("kill", "promote"), ("immediate", "restart")])
def test_primary_lost_then_back(private_postgres_pair, tmp_path, start, loss, recovery):
    pair = private_postgres_pair
    name = pair.create_database()
    registry = start(Registry(tmp_path, db=pair.multi_host_uri(name)))
    assert registry.register(checksum_of(0))[0] == 200
    lost = pair.primary
    if loss == "kill":
        lost.kill()
    else:
        lost.stop("immediate")
    for n in range(1, 4):
        refused_quickly(registry, checksum_of(n))
    if recovery == "restart":
        lost.start()
    else:
        pair.failover()
        pair.make_standby()
    wait_until(lambda: registry.register(checksum_of(4))[0] == 200,
               "registrations to work again on the same server", RECOVERY_LIMIT)
    assert registry.process.poll() is None
    sums = [row["sha256"] for row in csv.DictReader(io.StringIO(export(
        pair.database_uri(name))))]
    assert sums[0] == checksum_of(0) and sums[-1] == checksum_of(4)
