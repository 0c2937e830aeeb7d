"""checksum-registry stats, and the jury's status page (serve --status-listen): its figures
while registrations arrive, its listener, and the page itself in a real browser."""

import datetime
import hashlib
import json
import os
import re
import shutil
import tempfile
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from conftest import wait_until
from support.registry import Registry, http_request, run_registry, status_port

SMS_TIME = "2026-03-28T10:15:40Z"
# Outside text that a careless page would run as markup, or let turn its row around; and how
# the page shows it.
HOSTILE_SENDER = '<img src=x onerror="document.title=1">&amp;\u202eevil\u202c+48'
SHOWN_SENDER = '<img src=x onerror="document.title=1">&amp;\\u202eevil\\u202c+48'
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PAGE_LIMIT = 30.0


def checksum_of(n):
    return hashlib.sha256(f"status {n}".encode()).hexdigest()


def import_sms(db, directory, entries):
    """Imports (sender, checksum) declarations, all received at SMS_TIME."""
    rows = "".join(f'{SMS_TIME},"{sender.replace(chr(34), chr(34) * 2)}",'
                   f'"zglaszam 6b1f91dc plik {checksum}"\r\n' for sender, checksum in entries)
    export = Path(directory) / "sms.csv"
    export.write_text("received_at,sender,text\r\n" + rows)
    run = run_registry(["import-sms", "--db", str(db), str(export)])
    assert run.returncode == 0, run.stderr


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


def test_stats_while_the_server_runs(start, tmp_path):
    registry = start(Registry(tmp_path))
    register(registry, [checksum_of(1), checksum_of(2), checksum_of(2)])
    import_sms(registry.db, tmp_path, [("+48600100200", checksum_of(1)),
                                       ("+48600100201", checksum_of(3))])

    figures = stats_json(registry.db)
    assert list(figures) == ["taken_at", "https", "sms", "total", "distinct_checksums",
                             "first_received_at", "last_received_at", "per_minute"]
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

    run = run_registry(["stats", "--db", str(registry.db)])
    assert run.returncode == 0, run.stderr
    lines = run.stdout.decode().splitlines()
    assert re.fullmatch(r"Stan na \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", lines[0])
    assert lines[1:8] == ["  HTTPS: 3", "  SMS: 2", "  razem: 5",
                          "  różnych sum kontrolnych: 3",
                          f"  pierwsze zgłoszenie: {SMS_TIME}",
                          f"  ostatnie zgłoszenie: {lines[6].split(': ')[1]}",
                          "  zgłoszenia na minutę:"]
    assert all(re.fullmatch(r"    \d{4}-\d\d-\d\dT\d\d:\d\d:00Z: \d+", line)
               for line in lines[8:]) and len(lines) == 18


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


@pytest.mark.parametrize("address", ["localhost:8080", "70000", "1.2.3.4"])
def test_a_bad_status_address_is_a_usage_error(tmp_path, address):
    run = run_registry(["serve", "--db", str(tmp_path / "r.sqlite"), "--status-listen", address])
    assert run.returncode == 2
    assert b"--status-listen" in run.stderr
    assert list(tmp_path.iterdir()) == []


def test_status_listener(start, tmp_path):
    registry = start(Registry(tmp_path, args=["--status-listen", "0"]))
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


def shown_number(driver, element_id):
    text = driver.find_element("id", element_id).text
    digits = re.sub(r"\D", "", text)
    return int(digits) if digits else None


def test_status_page_in_a_browser(start, tmp_path):
    registry = start(Registry(tmp_path, args=["--status-listen", "0"]))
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

        bars = driver.find_elements("css selector", "#chart rect.bar")
        assert len(bars) == 60
        heights = [float(bar.get_attribute("height")) for bar in bars]
        assert max(heights) > 0 and heights[-1] + heights[-2] > 0

        rows = driver.find_elements("css selector", "#latest tr")
        assert len(rows) == 10
        cells = [cell.text for cell in rows[-1].find_elements("tag name", "td")]
        assert cells == [SMS_TIME.replace("T", " ").rstrip("Z"), "SMS",
                         checksum_of(100)[:16] + "…", SHOWN_SENDER]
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
