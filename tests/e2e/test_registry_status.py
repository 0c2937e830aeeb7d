"""checksum-registry stats, and the jury's status page (serve --status-listen): its figures
while registrations arrive, its listener, and the page itself in a real browser."""

import datetime
import hashlib
import json
import os
import re
import shutil
import socket
import tempfile
from pathlib import Path
from urllib.parse import urlsplit
from zoneinfo import ZoneInfo

import pytest

from conftest import wait_until
from support.databases import execute
from support.registry import Registry, http_request, run_registry, status_port

SMS_TIME = "2026-03-28T10:15:40Z"
# Outside text that a careless page would run as markup, or let turn its row around; and how
# the page shows it.
HOSTILE_SENDER = '<img src=x onerror="document.title=1">&amp;\u202eevil\u202c+48'
SHOWN_SENDER = '<img src=x onerror="document.title=1">&amp;\\u202eevil\\u202c+48'
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PAGE_LIMIT = 30.0
WARSAW = ZoneInfo("Europe/Warsaw")


def checksum_of(n):
    return hashlib.sha256(f"status {n}".encode()).hexdigest()


def import_sms(db, directory, entries):
    """Imports (sender, checksum) declarations, received at SMS_TIME, or (sender, checksum,
    received_at) ones. The senders are written into the database afterwards, as the import
    no longer takes one longer than an SMS allows: the page must be safe whatever the
    database holds."""
    rows = "".join(f'{rest[0] if rest else SMS_TIME},ZPX,"zglaszam 6b1f91dc plik {checksum}"\r\n'
                   for _, checksum, *rest in entries)
    export = Path(directory) / "sms.csv"
    export.write_text("received_at,sender,text\r\n" + rows)
    run = run_registry(["import-sms", "--db", str(db), str(export)])
    assert run.returncode == 0, run.stderr
    execute(db, "UPDATE sms_registrations SET sender = ? WHERE checksum = ?",
            [(sender, checksum) for sender, checksum, *_ in entries])


def register(registry, checksums):
    for checksum in checksums:
        status, _, body = registry.register(checksum)
        assert status == 200, body


def stats_json(db):
    run = run_registry(["stats", "--db", str(db), "--json"])
    assert run.returncode == 0, run.stderr
    assert run.stdout.count(b"\n") == 1 and run.stdout.endswith(b"\n")
    return json.loads(run.stdout)


def minute_of(iso):
    return datetime.datetime.fromisoformat(iso.replace("Z", "+00:00")).timestamp() // 60


def test_stats_while_the_server_runs(start, tmp_path, database):
    registry = start(Registry(tmp_path, db=database))
    register(registry, [checksum_of(1), checksum_of(2), checksum_of(2)])
    import_sms(registry.db, tmp_path, [("+48600100200", checksum_of(1)),
                                       ("+48600100201", checksum_of(3))])

    figures = stats_json(registry.db)
    assert list(figures) == ["taken_at", "https", "sms", "total", "distinct_checksums",
                             "first_received_at", "last_received_at", "last_minute",
                             "per_minute"]
    assert (figures["https"], figures["sms"], figures["total"]) == (3, 2, 5)
    assert figures["distinct_checksums"] == 3
    assert figures["first_received_at"] == SMS_TIME
    assert minute_of(figures["last_received_at"]) <= minute_of(figures["taken_at"])
    minutes = figures["per_minute"]
    assert len(minutes) == 10
    assert minute_of(minutes[-1]["minute"]) == minute_of(figures["taken_at"])
    assert [minute_of(m["minute"]) for m in minutes] == [
        minute_of(minutes[0]["minute"]) + i for i in range(10)]
    # The registrations just posted fall in the last minute, or the one before if a minute
    # began meanwhile; the SMS, received long ago, in none.
    assert minutes[-1]["count"] + minutes[-2]["count"] == 3
    assert sum(m["count"] for m in minutes) == 3
    assert figures["last_minute"] == 3

    run = run_registry(["stats", "--db", str(registry.db)])
    assert run.returncode == 0, run.stderr
    lines = run.stdout.decode().splitlines()
    assert re.fullmatch(r"Stan na \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", lines[0])
    assert lines[1:9] == ["  HTTPS: 3", "  SMS: 2", "  razem: 5",
                          "  różnych sum kontrolnych: 3",
                          f"  pierwsze zgłoszenie: {SMS_TIME}",
                          f"  ostatnie zgłoszenie: {lines[6].split(': ')[1]}",
                          "  w ostatniej minucie: 3", "  zgłoszenia na minutę:"]
    assert all(re.fullmatch(r"    \d{4}-\d\d-\d\dT\d\d:\d\d:00Z: \d+", line)
               for line in lines[9:]) and len(lines) == 19


def test_stats_errors(tmp_path):
    run = run_registry(["stats", "--db", str(tmp_path / "brak.sqlite")])
    assert run.returncode == 1
    assert run.stderr.decode().count("\n") == 1 and b"brak.sqlite" in run.stderr
    assert list(tmp_path.iterdir()) == []
    run = run_registry(["stats", "--db", str(tmp_path / "brak.sqlite"), "--csv"])
    assert run.returncode == 2
    # An empty database has no first or last registration.
    empty = tmp_path / "empty.sqlite"
    import_sms(empty, tmp_path, [])
    figures = stats_json(empty)
    assert (figures["total"], figures["first_received_at"], figures["last_received_at"]) == (
        0, None, None)


@pytest.mark.parametrize("address", ["localhost:8080", "70000", "1.2.3.4",
                                     # Beyond this machine only when asked for by name.
                                     "0.0.0.0:8081", "[::]:8081", "10.0.0.5:8081"])
def test_a_bad_status_address_is_a_usage_error(tmp_path, address):
    run = run_registry(["serve", "--db", str(tmp_path / "r.sqlite"), "--status-listen", address])
    assert run.returncode == 2
    assert b"--status-listen" in run.stderr
    assert list(tmp_path.iterdir()) == []


def raw_get(port, host_fields, version="HTTP/1.1"):
    """A GET of /status.json with exactly the Host fields given: (status, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(f"GET /status.json {version}\r\n".encode() +
                     b"".join(f"Host: {host}\r\n".encode() for host in host_fields) +
                     b"Connection: close\r\n\r\n")
        answer = b""
        while chunk := sock.recv(65536):
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), body


@pytest.mark.parametrize("args, version, hosts, status", [
    pytest.param([], "HTTP/1.1", ["127.0.0.1:{port}"], 200, id="its-address"),
    # An SSH tunnel forwards another local port to it.
    pytest.param([], "HTTP/1.1", ["localhost:9000"], 200, id="localhost-through-a-tunnel"),
    # A page of another site whose name was rebound to 127.0.0.1.
    pytest.param([], "HTTP/1.1", ["attacker.example:{port}"], 421, id="rebound-name"),
    # No rebound name reads as an address: the other end of a tunnel, another of its own.
    pytest.param([], "HTTP/1.1", ["[::1]:9000"], 200, id="an-ipv6-tunnel-end"),
    pytest.param([], "HTTP/1.1", ["127.0.0.2:{port}"], 200, id="another-address"),
    pytest.param([], "HTTP/1.1", ["\tlocalhost:{port} "], 200, id="blanks-around-the-name"),
    # HTTP/1.1 without a Host is the library's own 400; HTTP/1.0 reaches the check.
    pytest.param([], "HTTP/1.1", [], 400, id="no-host"),
    pytest.param([], "HTTP/1.0", [], 421, id="no-host-in-http-1.0"),
    pytest.param([], "HTTP/1.1", ["localhost", "attacker.example"], 421, id="two-hosts"),
    pytest.param(["--status-host", "jury.zpx.test"], "HTTP/1.1", ["JURY.zpx.test:{port}"], 200,
                 id="a-declared-name"),
    pytest.param(["--status-host", "jury.zpx.test"], "HTTP/1.1", ["zpx.test:{port}"], 421,
                 id="not-quite-the-declared-name"),
])
def test_the_status_listener_answers_only_its_own_names(start, tmp_path, args, version, hosts,
                                                       status):
    registry = start(Registry(tmp_path, args=["--status-listen", "0", *args]))
    port = status_port(registry)
    got, body = raw_get(port, [host.format(port=port) for host in hosts], version)
    assert got == status, body
    if status == 200:
        assert json.loads(body)["total"] == 0
    elif status == 421:
        assert body.decode().startswith("Ta strona odpowiada tylko pod własnym adresem")
        assert body.count(b"\n") == 1


def test_a_status_address_beyond_loopback_when_asked_for(start, tmp_path):
    registry = start(Registry(tmp_path, args=["--status-listen", "0.0.0.0:0", "--status-remote",
                                              "--status-host", "jury.zpx.test"]))
    port = status_port(registry)
    assert raw_get(port, [f"jury.zpx.test:{port}"])[0] == 200
    assert raw_get(port, [f"127.0.0.1:{port}"])[0] == 200
    assert raw_get(port, [f"attacker.example:{port}"])[0] == 421


def test_status_listener(start, tmp_path, database):
    registry = start(Registry(tmp_path, db=database, args=["--status-listen", "0"]))
    port = status_port(registry)
    assert port != registry.port

    status, headers, body = http_request(port, "GET", "/status.json")
    assert status == 200, body
    assert headers["Content-Type"] == "application/json"
    assert headers["Cache-Control"] == "no-store"
    figures = json.loads(body)
    assert figures["total"] == 0 and figures["latest"] == []
    assert len(figures["per_minute"]) == 60

    checksums = [checksum_of(n) for n in range(25)]
    register(registry, checksums)
    import_sms(registry.db, tmp_path, [(HOSTILE_SENDER, checksums[0])])
    # Read again at most once a second: the new figures show within a few.
    figures = wait_until(
        lambda: (f := json.loads(http_request(port, "GET", "/status.json")[2]))["total"] == 26 and f,
        "the status to count 26 registrations", 10)
    assert (figures["https"], figures["sms"], figures["distinct_checksums"]) == (25, 1, 25)
    latest = figures["latest"]
    assert len(latest) == 20
    # Newest first: the last 20 posted, then nothing older (the SMS was received long ago).
    assert [r["sha256_start"] for r in latest] == [c[:16] for c in reversed(checksums[5:])]
    assert all(r["channel"] == "https" and r["client"] == "127.0.0.1" for r in latest)
    assert sum(m["count"] for m in figures["per_minute"]) == 25

    status, headers, body = http_request(port, "GET", "/")
    assert status == 200
    assert headers["Content-Type"] == "text/html; charset=utf-8"
    assert headers["Cache-Control"] == "no-store"
    policy = headers["Content-Security-Policy"]
    assert "connect-src 'self'" in policy and "default-src 'none'" in policy
    assert "unsafe" not in policy
    # Nothing to fetch from anywhere: no element names a source or a link.
    assert not re.search(rb"\s(src|href)=", body)

    for method, path, expected in [("GET", "/index.html", 404), ("GET", "/api/v1/checksum", 404),
                                   ("POST", "/", 405), ("PUT", "/status.json", 405)]:
        status, headers, _ = http_request(port, method, path)
        assert status == expected, (method, path)
        assert headers["Cache-Control"] == "no-store"
        if expected == 405:
            assert headers["Allow"] == "GET, HEAD"
    # The public listener is as it was: only POST to the checksum's path.
    assert registry.request("GET", "/", None)[0] == 404
    assert registry.request("GET", "/status.json", None)[0] == 404
    assert registry.request("GET", "/api/v1/checksum", None)[0] == 405
    # The status requests are not in the request log; the 25 registrations are.
    assert len(registry.log_lines()) == 28


def browser(directory):
    """Headless Chromium under chromedriver, with a profile of its own, logging the network
    requests it makes."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                 "--window-size=1280,1100", f"--user-data-dir={directory}"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def shown_text(driver, element_id):
    """The element's text as the page wrote it (no-break spaces kept)."""
    return driver.find_element("id", element_id).get_attribute("textContent")


def shown_number(driver, element_id):
    digits = re.sub(r"\D", "", shown_text(driver, element_id))
    return int(digits) if digits else None


def shown_rows(driver):
    """The cells of the latest registrations' table, read at one moment: the page replaces
    the rows at each refresh."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#latest tr'),"
        " (tr) => Array.from(tr.cells, (td) => td.textContent))")


def shown_seconds(driver):
    """The countdown ("1:05:09", or "2 d 03:04:05") in seconds."""
    days, clock = re.fullmatch(r"(?:(\d+) d )?(\d+:\d\d:\d\d)( temu)?",
                               shown_text(driver, "countdown")).group(1, 2)
    hours, minutes, seconds = map(int, clock.split(":"))
    return ((int(days or 0) * 24 + hours) * 60 + minutes) * 60 + seconds


def test_status_page_in_a_browser(start, tmp_path):
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    deadline = now + datetime.timedelta(hours=1)
    registry = start(Registry(tmp_path, args=["--status-listen", "0", "--deadline",
                                              deadline.strftime("%Y-%m-%dT%H:%M:%SZ")]))
    port = status_port(registry)
    register(registry, [checksum_of(n) for n in range(3)])
    import_sms(registry.db, tmp_path, [(HOSTILE_SENDER, checksum_of(100))])

    profile = tempfile.mkdtemp(prefix="status-chromium-", dir=tmp_path)
    driver = browser(profile)
    try:
        origin = f"http://127.0.0.1:{port}"
        driver.get(origin + "/")
        wait_until(lambda: shown_number(driver, "total") == 4, "the page to show 4", PAGE_LIMIT)
        assert shown_number(driver, "https") == 3 and shown_number(driver, "sms") == 1

        # Registrations arrive while the page is open: its figures rise by themselves.
        for n in range(3, 9):
            register(registry, [checksum_of(n)])
        wait_until(lambda: shown_number(driver, "total") == 10, "the page to show 10",
                   PAGE_LIMIT)
        assert shown_number(driver, "distinct") == 10
        assert shown_number(driver, "last-minute") == 9

        # Polish time, the zone named, Polish decimals; the deadline and the time left to it,
        # counting down by itself.
        state = shown_text(driver, "state")
        assert state.endswith(", odświeżany co 2,5 s"), state
        assert state.split(", ")[1].split(" ")[-1] == now.astimezone(WARSAW).tzname(), state
        local = deadline.astimezone(WARSAW)
        assert shown_text(driver, "deadline-at") == (
            local.strftime("%d.%m.%Y, %H:%M:%S ") + local.tzname())
        assert driver.find_element("id", "deadline").is_displayed()
        assert shown_text(driver, "countdown-label") == "Do terminu zostało"
        left = shown_seconds(driver)
        assert 0 < left <= 3600
        assert [shown_text(driver, f"{side}-{channel}") for side in ("in-time", "late")
                for channel in ("https", "sms", "total")] == ["9", "1", "10", "0", "0", "0"]
        wait_until(lambda: shown_seconds(driver) < left, "the countdown to go down", PAGE_LIMIT)

        heights = driver.execute_script(
            "return Array.from(document.querySelectorAll('#chart rect.bar'),"
            " (bar) => Number(bar.getAttribute('height')))")
        assert len(heights) == 60
        assert max(heights) > 0 and heights[-1] + heights[-2] > 0

        rows = shown_rows(driver)
        assert len(rows) == 10
        assert rows[-1] == ["28.03.2026, 11:15:40 CET", "SMS", checksum_of(100)[:16] + "…",
                            SHOWN_SENDER]
        # The sender stayed text: no element was made of it, and its script never ran.
        assert driver.find_elements("css selector", "#latest img") == []
        assert driver.title == "Zgłoszenia — stan na żywo"

        os.makedirs(os.environ.get("CHECKSUM_SUBMIT_ARTIFACTS", tmp_path), exist_ok=True)
        driver.save_screenshot(
            str(Path(os.environ.get("CHECKSUM_SUBMIT_ARTIFACTS", tmp_path)) / "status-page.png"))

        # Every request went to the page's own origin, and the policy refused nothing the
        # page needs (its own inline style and script among them).
        # (The browser's own pages, chrome:// and chrome-untrusted:// ones such as its new
        # tab page, are no network requests.)
        requested = [json.loads(entry["message"])["message"]["params"]["request"]["url"]
                     for entry in driver.get_log("performance")
                     if '"Network.requestWillBeSent"' in entry["message"]]
        outside = {urlsplit(url).netloc for url in requested
                   if urlsplit(url).scheme in ("http", "https", "ws", "wss", "ftp")}
        assert outside == {f"127.0.0.1:{port}"}, requested
        resources = driver.execute_script(
            "return performance.getEntriesByType('resource').map((e) => e.name)")
        assert resources and all(name.startswith(origin + "/") for name in resources)
        violations = [entry["message"] for entry in driver.get_log("browser")
                      if "Content Security Policy" in entry["message"]
                      and "favicon" not in entry["message"]]
        assert violations == []

        # The server stops at once though the page keeps a connection open; the page then
        # says it has no answer.
        assert registry.stop() == 0
        wait_until(lambda: driver.find_element("id", "state").get_attribute("class") == "failing",
                   "the page to show that the server is gone", PAGE_LIMIT)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def test_status_page_in_polish_time_across_the_changes_of_time(start, tmp_path):
    """Registrations on each side of the changes of time in March and October, read in the
    zone of their own moment; a deadline written with an offset, already past; a count that
    Polish writes with its thousands apart."""
    registry = start(Registry(tmp_path, args=["--status-listen", "0",
                                              "--deadline", "2026-10-25T02:00:00+01:00"]))
    port = status_port(registry)
    around_the_changes = [("2026-03-29T00:59:59Z", "29.03.2026, 01:59:59 CET"),
                          ("2026-03-29T01:00:00Z", "29.03.2026, 03:00:00 CEST"),
                          ("2026-10-25T00:59:59Z", "25.10.2026, 02:59:59 CEST"),
                          ("2026-10-25T01:00:00Z", "25.10.2026, 02:00:00 CET")]
    many = 12345
    import_sms(registry.db, tmp_path,
               [(f"+48600{n:06d}", checksum_of(1000 + n)) for n in range(many)]
               + [(f"+48601{n:06d}", checksum_of(n), received)
                  for n, (received, _) in enumerate(around_the_changes)])
    register(registry, [checksum_of(200), checksum_of(201)])

    profile = tempfile.mkdtemp(prefix="status-chromium-", dir=tmp_path)
    driver = browser(profile)
    try:
        driver.get(f"http://127.0.0.1:{port}/")
        wait_until(lambda: shown_number(driver, "total") == many + 6, "the page to show them all",
                   PAGE_LIMIT)
        assert shown_text(driver, "sms") == "12\u00a0349"
        assert shown_text(driver, "https") == "2"
        shown = [cells[0] for cells in shown_rows(driver)[2:6]]
        assert shown == [local for _, local in reversed(around_the_changes)]
        assert shown_text(driver, "first") == "28.03.2026, 11:15:40 CET"

        assert shown_text(driver, "deadline-at") == "25.10.2026, 02:00:00 CET"
        assert shown_text(driver, "countdown-label") == "Termin minął"
        assert shown_text(driver, "countdown").endswith(" temu")
        assert driver.find_element("id", "deadline").get_attribute("class") == "past"
        # At the deadline itself still in time; the registrations just posted late.
        assert [shown_text(driver, f"{side}-{channel}") for side in ("in-time", "late")
                for channel in ("https", "sms", "total")] == [
                    "0", "12\u00a0349", "12\u00a0349", "2", "0", "2"]
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
