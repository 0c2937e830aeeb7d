"""checksum-registry serve under hostile clients and on databases it can't use: slow heads,
oversized chunked bodies, the rate limit's Retry-After, refusing to start, private files, and
nginx's own 503 when too many registrations are in flight."""

import hashlib
import http.client
import os
import resource
import select
import shutil
import socket
import sqlite3
import ssl
import stat
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import wait_until
from support.nginx_front import NGINX_EXAMPLE
from support.online import HOST, PORT
from support.registry import FORM, REGISTRY, Nginx, Registry, registry_env

# The fixture pki.
pytest_plugins = ["support.online"]

SLOW_CLIENTS = 600
# The registry's time limit for a request's head, and how much later a cut may be seen.
HEAD_LIMIT = 10.0
MARGIN = 10.0


def checksum_of(n):
    return hashlib.sha256(str(n).encode()).hexdigest()


@pytest.fixture
def many_files():
    """The test process may hold SLOW_CLIENTS sockets: its soft limit raised to the hard."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < SLOW_CLIENTS + 100:
        pytest.skip(f"the open-files hard limit {hard} is too low for {SLOW_CLIENTS} sockets")
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def closed_by_peer(sock):
    """Whether the server has closed `sock`, without waiting: a socket with a timeout would
    wait for it even with MSG_DONTWAIT."""
    readable = select.poll()
    readable.register(sock, select.POLLIN)
    if not readable.poll(0):
        return False
    try:
        return sock.recv(4096) == b""
    except OSError:
        return True


@pytest.mark.slow
def test_slow_heads_neither_stop_a_registration_nor_hold_their_slots(start, tmp_path,
                                                                     many_files):
    registry = start(Registry(tmp_path))
    slow = []
    try:
        for _ in range(SLOW_CLIENTS):
            sock = socket.create_connection(("127.0.0.1", registry.port), timeout=10)
            sock.sendall(b"POST /api/v1/checksum HTTP/1.1\r\nHost: x\r\n")
            slow.append(sock)
        opened = time.monotonic()

        # A well-behaved client registers beside them: answered while every slow head is
        # still open, not once the server has cut them off.
        status, _, body = registry.request(body=f"sha256={checksum_of(1)}",
                                           headers={"Content-Type": FORM},
                                           timeout=HEAD_LIMIT + MARGIN)
        assert status == 200, body
        assert not any(closed_by_peer(sock) for sock in slow)

        # Each keeps trickling a header byte a second; the server cuts every one off once
        # its head is 10 s late, and answers none of them.
        def all_cut():
            for sock in slow:
                if not closed_by_peer(sock):
                    try:
                        sock.send(b"X")
                    except OSError:
                        pass
            return all(closed_by_peer(sock) for sock in slow)

        wait_until(all_cut, "the server to cut off every slow head", HEAD_LIMIT + MARGIN,
                   interval=1.0)
        assert time.monotonic() - opened >= HEAD_LIMIT - 1
    finally:
        for sock in slow:
            sock.close()
    assert registry.register(checksum_of(2))[0] == 200
    assert len(registry.log_lines()) == 2


def test_an_oversized_chunked_body_is_refused_with_413(start, tmp_path):
    registry = start(Registry(tmp_path))
    conn = registry.connection()
    # 256 KiB, well past what used to be read before the connection was cut.
    conn.request("POST", "/api/v1/checksum", body=(b"x" * 1024 for _ in range(256)),
                 headers={"Content-Type": FORM, "Transfer-Encoding": "chunked"},
                 encode_chunked=True)
    answer = conn.getresponse()
    assert answer.status == 413
    assert answer.read().decode() == "Zapytanie jest za duże"
    conn.close()


def test_the_rate_limit_says_when_to_try_again(start, tmp_path):
    registry = start(Registry(tmp_path, args=["--rate", "2"]))
    assert [registry.register(checksum_of(n))[0] for n in range(2)] == [200, 200]
    status, headers, _ = registry.register(checksum_of(3))
    assert status == 429
    # Two a minute: the next one is earned back within 30 s.
    assert 1 <= int(headers["Retry-After"]) <= 30


def as_other_user():
    """The command prefix that drops root's power over file permissions (nobody), or none
    when the tests don't run as root."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]


@pytest.fixture
def shared_dir():
    """A folder that another user may write to (the test's own is root's alone)."""
    directory = Path(tempfile.mkdtemp(prefix="registry-"))
    directory.chmod(0o777)
    yield directory
    for path in [directory, *directory.rglob("*")]:
        path.chmod(0o755 if path.is_dir() else 0o644)
    shutil.rmtree(directory)


def database_with_rows(path, rows=2000):
    """A database the registry made, holding `rows` registrations; closed and checkpointed."""
    with sqlite3.connect(path) as db:
        db.executescript(
            "CREATE TABLE https_registrations (id INTEGER PRIMARY KEY, checksum TEXT NOT NULL,"
            " received_at INTEGER NOT NULL, client TEXT NOT NULL);"
            "CREATE INDEX https_registrations_checksum"
            " ON https_registrations (checksum, received_at);"
            "PRAGMA journal_mode=WAL;")
        db.executemany("INSERT INTO https_registrations (checksum, received_at, client)"
                       " VALUES (?, ?, '203.0.113.5')",
                       [(checksum_of(n), 1774699200 + n) for n in range(rows)])
        db.execute("PRAGMA user_version=1")
    db.close()
    # Brought up to date and its log folded in by the registry itself.
    run = subprocess.run([REGISTRY, "export", "--db", str(path)], capture_output=True,
                         timeout=30, env=registry_env())
    assert run.returncode == 0, run.stderr


def read_only_file(directory):
    db = directory / "registry.sqlite"
    database_with_rows(db)
    db.chmod(0o444)
    return db, "nie można pisać do bazy"


def read_only_folder(directory):
    db = directory / "registry.sqlite"
    database_with_rows(db)
    db.chmod(0o666)
    directory.chmod(0o555)
    # SQLite can't make the shared-memory file beside it.
    return db, "attempt to write a readonly database"


def damaged_page(directory):
    db = directory / "registry.sqlite"
    database_with_rows(db)
    db.chmod(0o666)
    data = bytearray(db.read_bytes())
    data[-4096:] = b"\x5a" * 4096
    db.write_bytes(bytes(data))
    return db, "jest uszkodzona"


def no_database(directory):
    db = directory / "registry.sqlite"
    db.write_bytes(b"not a database at all" * 200)
    db.chmod(0o666)
    return db, "registry.sqlite"


@pytest.mark.parametrize("make", [read_only_file, read_only_folder, damaged_page, no_database])
def test_a_database_it_cannot_use_is_refused_before_listening(shared_dir, make):
    db, said = make(shared_dir)
    before = db.read_bytes()
    run = subprocess.run(
        [*as_other_user(), REGISTRY, "serve", "--db", str(db), "--listen", "127.0.0.1:0"],
        capture_output=True, timeout=30, env=registry_env())
    err = run.stderr.decode()
    assert run.returncode == 1, err
    assert err.count("\n") == 1 and err.startswith("checksum-registry: ") and said in err, err
    assert "nasłuchuję" not in err
    assert db.read_bytes() == before


def test_files_are_private_whatever_the_umask(start, tmp_path):
    previous = os.umask(0o022)
    try:
        registry = start(Registry(tmp_path))
        assert registry.register(checksum_of(1))[0] == 200
        # While it runs, the database has both journal files beside it.
        files = [registry.db, Path(f"{registry.db}-wal"), Path(f"{registry.db}-shm")]
        assert {path.name: stat.S_IMODE(path.stat().st_mode) for path in files} == {
            path.name: 0o600 for path in files}
        export = tmp_path / "sms.csv"
        export.write_text("received_at,sender,text\n"
                          f"2026-03-28T10:00:00Z,+48600100200,zglaszam 1 plik {checksum_of(2)}\n")
        imported = tmp_path / "imported.sqlite"
        run = subprocess.run([REGISTRY, "import-sms", "--db", str(imported), str(export)],
                             capture_output=True, timeout=30, env=registry_env())
        assert run.returncode == 0, run.stderr
        assert stat.S_IMODE(imported.stat().st_mode) == 0o600
    finally:
        os.umask(previous)


def front_in_flight(directory, limit):
    """The shipped front with its limit of registrations in flight lowered to `limit`."""
    shipped = NGINX_EXAMPLE.read_text()
    assert shipped.count("limit_conn registrations 4096;") == 1
    example = directory / f"{limit}-in-flight.conf"
    example.write_text(shipped.replace("limit_conn registrations 4096;",
                                       f"limit_conn registrations {limit};"))
    return example


def test_nginx_sheds_load_itself_with_retry_after(start, pki, tmp_path):
    """The shipped front with its limit of registrations in flight lowered to one: while one
    waits for its body, the next gets nginx's 503 with Retry-After, never a 502."""
    one_in_flight = front_in_flight(tmp_path, 1)
    registry = start(Registry(tmp_path / "registry", args=["--trusted-proxy", "127.0.0.1"]))
    start(Nginx(tmp_path / "nginx", PORT, registry.port, pki.server, example=one_in_flight))
    context = ssl.create_default_context(cafile=str(pki.ca_file))

    body = f"sha256={checksum_of(1)}".encode()
    waiting = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10)
    waiting.putrequest("POST", "/api/v1/checksum", skip_host=True)
    for name, value in (("Host", HOST), ("Content-Type", FORM),
                        ("Content-Length", str(len(body)))):
        waiting.putheader(name, value)
    waiting.endheaders(body[:10])

    def shed():
        conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10)
        conn.request("POST", "/api/v1/checksum", body=f"sha256={checksum_of(2)}",
                     headers={"Host": HOST, "Content-Type": FORM})
        answer = conn.getresponse()
        result = answer.status, answer.getheader("Retry-After"), answer.read().decode()
        conn.close()
        return result if result[0] == 503 else None

    status, retry_after, text = wait_until(shed, "nginx to count the waiting request", 10)
    assert retry_after == "5"
    assert text == "Serwer jest przeciążony, spróbuj ponownie za kilka sekund"

    waiting.send(body[10:])
    answer = waiting.getresponse()
    assert answer.status == 200, answer.read()
    waiting.close()


def test_one_address_trickling_bodies_leaves_everyone_else_at_200(start, pki, tmp_path):
    """The shipped front with its limit of registrations in flight lowered to 40: one address
    that holds 40 trickled bodies gets only its share of them, and a registration from
    another address still goes through."""
    forty_in_flight = front_in_flight(tmp_path, 40)
    registry = start(Registry(tmp_path / "registry", args=["--trusted-proxy", "127.0.0.1"]))
    start(Nginx(tmp_path / "nginx", PORT, registry.port, pki.server, example=forty_in_flight))
    context = ssl.create_default_context(cafile=str(pki.ca_file))

    def post(source, body, headers=()):
        conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10,
                                           source_address=(source, 0))
        conn.putrequest("POST", "/api/v1/checksum", skip_host=True)
        for name, value in (("Host", HOST), ("Content-Type", FORM),
                            ("Content-Length", "71"), *headers):
            conn.putheader(name, value)
        conn.endheaders(body)
        return conn

    # Each sends its head and a byte of its body, and no more.
    trickling = [post("127.0.0.2", b"s") for _ in range(40)]
    try:
        def shed():
            conn = post("127.0.0.2", f"sha256={checksum_of(1)}".encode())
            status = conn.getresponse().status
            conn.close()
            return status == 503

        wait_until(shed, "nginx to count the address's trickled bodies", 10)
        conn = post("127.0.0.1", f"sha256={checksum_of(2)}".encode())
        answer = conn.getresponse()
        assert answer.status == 200, answer.read()
        conn.close()
    finally:
        for conn in trickling:
            conn.close()
