"""checksum-registry serve over plain HTTP: the answers, the client address, the rate limit,
commits that fail, and stopping by SIGTERM and by SIGKILL."""

import csv
import hashlib
import http.client
import io
import re
import signal
import socket
import sqlite3
import threading
import time

import pytest

from conftest import wait_until
from support.databases import is_postgres
from support.registry import FORM, Registry, listening, run_registry

SUM = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196"
REGISTERED = re.compile(
    r"^Zarejestrowano (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC, suma deac66ccb79f6d31…$")
# How long a test trickles a body, a byte a second, before it gives up on the server cutting
# it off: well past the server's 10 s, well short of the whole body.
TRICKLE_BOUND = 40.0


def export_rows(db):
    run = run_registry(["export", "--db", str(db)])
    assert run.returncode == 0, run.stderr
    return list(csv.DictReader(io.StringIO(run.stdout.decode())))


def checksum_of(n):
    return hashlib.sha256(str(n).encode()).hexdigest()


@pytest.mark.parametrize("method, path, headers, body, status", [
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM}, f"sha256={SUM}", 200,
                 id="valid"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM + "; charset=UTF-8"},
                 f"sha256={SUM.upper()}", 200, id="upper-case-with-charset"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM}, f"sha256={SUM[1:]}", 400,
                 id="63-digits"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM},
                 f"sha256={SUM}&sha256={SUM}", 400, id="two-fields"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM}, f"md5={SUM}", 400,
                 id="other-field"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM}, "", 400, id="empty-body"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM},
                 f"sha256={SUM}" + "x" * (1024 - 71), 400, id="1024-bytes-malformed"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": FORM},
                 f"sha256={SUM}" + "x" * (1025 - 71), 413, id="1025-bytes"),
    pytest.param("POST", "/", {"Content-Type": FORM}, f"sha256={SUM}", 404, id="root"),
    pytest.param("POST", "/api/v1/checksum/x", {"Content-Type": FORM}, f"sha256={SUM}", 404,
                 id="sub-path"),
    pytest.param("GET", "/api/v1/checksum", {}, None, 405, id="GET"),
    pytest.param("PUT", "/api/v1/checksum", {"Content-Type": FORM}, f"sha256={SUM}", 405,
                 id="PUT"),
    pytest.param("POST", "/api/v1/checksum", {"Content-Type": "text/plain"}, f"sha256={SUM}",
                 415, id="text-plain"),
    pytest.param("POST", "/api/v1/checksum", {}, f"sha256={SUM}", 415, id="no-content-type"),
])
def test_answers(start, tmp_path, database, method, path, headers, body, status):
    registry = start(Registry(tmp_path, db=database))
    got, answer_headers, text = registry.request(method, path, body, headers)
    assert got == status, text
    text = text.decode()
    assert "\n" not in text and 0 < len(text) < 200
    assert answer_headers["Content-Type"] == "text/plain; charset=utf-8"
    if status == 405:
        assert answer_headers["Allow"] == "POST"
    rows = export_rows(registry.db)
    if status == 200:
        assert REGISTERED.match(text), text
        [row] = rows
        assert row["sha256"] == SUM and row["channel"] == "https"
        assert row["client"] == "127.0.0.1"
        assert row["received_at"].replace("T", " ").rstrip("Z") == REGISTERED.match(text)[1]
    else:
        assert rows == []
    [line] = registry.log_lines()
    fields = line.split(" ")
    assert fields[1:3] == ["127.0.0.1", str(status)]
    assert fields[3] == (SUM[:16] if status == 200 else "-")


def test_oversized_chunked_body(start, tmp_path):
    registry = start(Registry(tmp_path))
    conn = registry.connection()
    conn.request("POST", "/api/v1/checksum", body=iter([b"sha256=", b"0" * 4000]),
                 headers={"Content-Type": FORM}, encode_chunked=True)
    assert conn.getresponse().status == 413
    conn.close()
    assert export_rows(registry.db) == []


OTHER = checksum_of("smuggled")
ANSWER_HEAD = re.compile(rb"HTTP/1\.1 (\d{3}) ")


def post_head(*fields, version="HTTP/1.1"):
    return (f"POST /api/v1/checksum {version}\r\nHost: x\r\nContent-Type: {FORM}\r\n" +
            "".join(f"{field}\r\n" for field in fields) + "\r\n").encode()


FORM_BODY = f"sha256={SUM}"
CHUNKED_BODY = f"{len(FORM_BODY):x}\r\n{FORM_BODY}\r\n0\r\n\r\n"
# A whole second registration, for a server that reads the first one's end too early.
SMUGGLED = (post_head(f"Content-Length: {len(FORM_BODY)}").decode() + f"sha256={OTHER}").encode()


@pytest.mark.parametrize("request_bytes", [
    pytest.param(post_head(f"Content-Length: {len(CHUNKED_BODY)}", "Transfer-Encoding: chunked")
                 + CHUNKED_BODY.encode() + SMUGGLED, id="length-and-chunked"),
    pytest.param(post_head("Transfer-Encoding: chunked", "Content-Length: 0")
                 + CHUNKED_BODY.encode() + SMUGGLED, id="chunked-and-length"),
    pytest.param(post_head("Content-Length: 0", f"Content-Length: {len(FORM_BODY)}")
                 + FORM_BODY.encode() + SMUGGLED, id="two-lengths"),
    pytest.param(post_head(f"Content-Length: {len(FORM_BODY)}",
                           f"Content-Length: {len(FORM_BODY)}") + FORM_BODY.encode(),
                 id="a-length-twice"),
    pytest.param(post_head("Transfer-Encoding : chunked", f"Content-Length: {len(CHUNKED_BODY)}")
                 + CHUNKED_BODY.encode() + SMUGGLED, id="blank-before-colon"),
    pytest.param(post_head("Transfer-Encoding: chunked", "Transfer-Encoding: chunked")
                 + CHUNKED_BODY.encode(), id="chunked-twice"),
    pytest.param(post_head("Transfer-Encoding: gzip, chunked") + CHUNKED_BODY.encode(),
                 id="other-coding"),
    pytest.param(post_head("Transfer-Encoding: chunked", version="HTTP/1.0")
                 + CHUNKED_BODY.encode(), id="chunked-in-http-1.0"),
    pytest.param(post_head(f"Content-Length: {len(CHUNKED_BODY)}", "Transfer-Encoding:\r\n chunked")
                 + CHUNKED_BODY.encode() + SMUGGLED, id="folded-line"),
    pytest.param(post_head(f"Content-Length: 0\0{len(FORM_BODY)}") + SMUGGLED,
                 id="nul-in-a-value"),
    pytest.param(post_head("X-Note: a\0b", f"Content-Length: {len(FORM_BODY)}")
                 + FORM_BODY.encode(), id="nul-in-another-value"),
])
def test_ambiguous_framing_is_refused_before_anything_is_stored(start, tmp_path, request_bytes):
    # Straight at the registry, as whatever front might pass it on.
    registry = start(Registry(tmp_path))
    with socket.create_connection(("127.0.0.1", registry.port), timeout=10) as sock:
        sock.sendall(request_bytes)
        sock.shutdown(socket.SHUT_WR)
        answer = b""
        while chunk := sock.recv(65536):
            answer += chunk
    assert ANSWER_HEAD.findall(answer) == [b"400"], answer
    head, _, text = answer.partition(b"\r\n\r\n")
    assert text.decode() == "Błędne zapytanie: niejednoznaczna długość treści"
    assert export_rows(registry.db) == []
    assert [line.split(" ")[2] for line in registry.log_lines()] == ["400"]


def test_a_cross_site_request_is_refused_before_it_counts_against_the_address(start, tmp_path):
    registry = start(Registry(tmp_path, args=["--rate", "1"]))
    own = f"http://127.0.0.1:{registry.port}"
    for headers in [{"Origin": "https://evil.example"}, {"Origin": "null"},
                    {"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors"},
                    {"Sec-Fetch-Mode": "no-cors"},
                    {"Origin": "https://evil.example", "Sec-Fetch-Site": "same-origin"}]:
        status, _, text = registry.register(SUM, headers)
        assert (status, text.decode()) == (403, "Zgłoszenia ze stron WWW nie są przyjmowane; "
                                                "sumę wysyła program checksum-submit"), headers
    # The refusals used none of the address's one registration a minute; a page of the
    # registry's own origin is not another site.
    assert registry.register(SUM, {"Origin": own, "Sec-Fetch-Site": "same-origin"})[0] == 200
    assert [row["sha256"] for row in export_rows(registry.db)] == [SUM]
    assert [line.split(" ")[2] for line in registry.log_lines()] == ["403"] * 5 + ["200"]


def test_every_registration_is_kept_on_one_keep_alive_connection(start, tmp_path, database):
    registry = start(Registry(tmp_path, db=database))
    conn = registry.connection()
    for _ in range(3):
        conn.request("POST", "/api/v1/checksum", body=f"sha256={SUM}",
                     headers={"Content-Type": FORM})
        answer = conn.getresponse()
        assert answer.status == 200 and REGISTERED.match(answer.read().decode())
    conn.close()
    assert [row["sha256"] for row in export_rows(registry.db)] == [SUM] * 3


@pytest.mark.parametrize("trusted, forwarded, client", [
    pytest.param(True, "198.51.100.1, 203.0.113.9", "203.0.113.9", id="trusted-proxy"),
    pytest.param(False, "203.0.113.9", "127.0.0.1", id="untrusted-peer"),
    pytest.param(True, None, "127.0.0.1", id="trusted-without-header"),
])
def test_client_address(start, tmp_path, database, trusted, forwarded, client):
    args = ["--trusted-proxy", "127.0.0.1"] if trusted else []
    registry = start(Registry(tmp_path, db=database, args=args))
    headers = {"X-Forwarded-For": forwarded} if forwarded else {}
    assert registry.register(SUM, headers)[0] == 200
    assert [row["client"] for row in export_rows(registry.db)] == [client]
    assert registry.log_lines()[0].split(" ")[1] == client


def test_rate_limit_per_client_address(start, tmp_path):
    registry = start(Registry(tmp_path, args=["--rate", "3", "--trusted-proxy", "127.0.0.1"]))
    school = {"X-Forwarded-For": "203.0.113.9"}
    statuses = [registry.register(SUM, school)[0] for _ in range(4)]
    assert statuses == [200, 200, 200, 429]
    status, _, text = registry.register(SUM, school)
    assert status == 429 and text.decode().startswith("Za dużo")
    # Another address keeps its own allowance.
    assert registry.register(SUM, {"X-Forwarded-For": "203.0.113.10"})[0] == 200
    # An IPv6 network of /64 is one household's or school's: stepping through its addresses
    # earns nothing, while the next network has its own allowance.
    statuses = [registry.register(SUM, {"X-Forwarded-For": f"2001:db8:0:1::{n}"})[0]
                for n in range(1, 5)]
    assert statuses == [200, 200, 200, 429]
    assert registry.register(SUM, {"X-Forwarded-For": "2001:db8:0:2::1"})[0] == 200
    assert len(export_rows(registry.db)) == 8


def test_503_when_the_database_cannot_commit(start, tmp_path):
    registry = start(Registry(tmp_path))
    assert registry.register(SUM)[0] == 200
    # Another writer holds the database's write lock longer than the server waits for it.
    blocker = sqlite3.connect(registry.db, timeout=1, isolation_level=None)
    blocker.execute("BEGIN IMMEDIATE")
    try:
        status, _, text = registry.register(checksum_of(1), )
        assert status == 503, text
        assert text.decode().startswith("Nie udało się zapisać")
    finally:
        blocker.execute("ROLLBACK")
        blocker.close()
    assert registry.register(checksum_of(2))[0] == 200
    assert [row["sha256"] for row in export_rows(registry.db)] == [SUM, checksum_of(2)]
    assert "database is locked" in registry.stderr


def test_sigterm_lets_a_request_in_flight_finish(start, tmp_path, database):
    registry = start(Registry(tmp_path, db=database))
    body = f"sha256={SUM}".encode()
    with socket.create_connection(("127.0.0.1", registry.port), timeout=10) as sock:
        # The server says "100 Continue" once it has taken the head: the request is then in
        # flight.
        sock.sendall(b"POST /api/v1/checksum HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                     b"Content-Type: " + FORM.encode() + b"\r\n"
                     b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body[:10])
        interim = b""
        while b"\r\n\r\n" not in interim:
            data = sock.recv(4096)
            assert data, interim
            interim += data
        assert interim == b"HTTP/1.1 100 Continue\r\n\r\n"
        registry.process.send_signal(signal.SIGTERM)
        wait_until(lambda: not listening(registry.port), "the server to stop listening")
        # Stopped taking connections, still finishing this request.
        with pytest.raises(OSError):
            socket.create_connection(("127.0.0.1", registry.port), timeout=2).close()
        assert registry.process.poll() is None
        sock.sendall(body[10:])
        answer = b""
        while b"\r\n\r\n" not in answer or not answer.endswith("…".encode()):
            data = sock.recv(4096)
            if not data:
                break
            answer += data
    assert answer.startswith(b"HTTP/1.1 200 "), answer
    assert registry.stop() == 0
    assert [row["sha256"] for row in export_rows(registry.db)] == [SUM]
    # A clean close folds SQLite's write-ahead log back into the database file.
    if not is_postgres(registry.db):
        assert not registry.db.with_name(registry.db.name + "-wal").exists()


def test_nothing_answered_is_lost_on_sigkill(start, tmp_path, database):
    registry = start(Registry(tmp_path, db=database))
    answered = []
    lock = threading.Lock()
    stop = threading.Event()

    def client(index):
        n = 0
        conn = registry.connection(timeout=5)
        while not stop.is_set():
            checksum = checksum_of(f"{index}-{n}")
            n += 1
            try:
                conn.request("POST", "/api/v1/checksum", body=f"sha256={checksum}",
                             headers={"Content-Type": FORM})
                answer = conn.getresponse()
                answer.read()
            except (OSError, http.client.HTTPException):
                return
            if answer.status == 200:
                with lock:
                    answered.append(checksum)

    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(16)]
    for thread in threads:
        thread.start()
    # Killed in the middle of the traffic, once a good number of answers has come.
    wait_until(lambda: len(answered) > 100 or not any(t.is_alive() for t in threads),
               "100 answers", limit=120)
    registry.process.send_signal(signal.SIGKILL)
    registry.process.wait(timeout=10)
    stop.set()
    for thread in threads:
        thread.join(timeout=10)
    assert not any(thread.is_alive() for thread in threads)
    assert len(answered) > 100

    # The database opens after the crash, and every answered registration is in it.
    restarted = start(Registry(tmp_path, db=registry.db))
    assert restarted.register(SUM)[0] == 200
    stored = {row["sha256"] for row in export_rows(registry.db)}
    missing = [checksum for checksum in answered if checksum not in stored]
    assert missing == []


@pytest.mark.slow
def test_a_trickling_body_is_cut_off(start, tmp_path):
    """A body sent a byte a second would take over a minute; the server cuts it off (10 s
    after its head), so the test stops trickling after 40 s at most, body unfinished."""
    registry = start(Registry(tmp_path))
    body = f"sha256={SUM}".encode()
    assert len(body) > TRICKLE_BOUND + 10
    began = time.monotonic()
    with socket.create_connection(("127.0.0.1", registry.port), timeout=30) as sock:
        sock.sendall(b"POST /api/v1/checksum HTTP/1.1\r\nHost: x\r\n"
                     b"Content-Type: " + FORM.encode() + b"\r\n"
                     b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n")
        closed = False
        for byte in body:
            try:
                sock.sendall(bytes([byte]))
            except OSError:
                closed = True
                break
            time.sleep(1)
            if time.monotonic() - began > TRICKLE_BOUND:
                break
        if not closed:
            sock.settimeout(5)
            try:
                closed = sock.recv(4096) == b""
            except OSError:
                closed = True
    assert closed
    assert export_rows(registry.db) == []
