"""checksum-registry import-sms, verify and export on a database file, and its schema."""

import csv
import datetime
import hashlib
import io
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
from pathlib import Path

import pytest

from conftest import run_on_terminal, wait_until
from support.databases import DatabaseError, execute, query
from support.registry import REGISTRY, Registry, registry_env, run_registry

HEADER = "received_at,sender,text\r\n"
DEADLINE = "2026-03-28T12:00:00Z"


def checksum_of(data):
    return hashlib.sha256(data).hexdigest()


def solution(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return path, checksum_of(data)


def row(received_at, sender, text):
    return f'{received_at},{sender},"{text}"\r\n'


def declaration(checksum, declared="6b1f91dc"):
    return f"zglaszam {declared} plik {checksum}"


def export(db, fmt="csv"):
    run = run_registry(["export", "--db", str(db), "--format", fmt])
    assert run.returncode == 0, run.stderr
    if fmt == "json":
        return json.loads(run.stdout)
    return list(csv.DictReader(io.StringIO(run.stdout.decode())))


def import_sms(db, path, *options):
    return run_registry(["import-sms", "--db", str(db), *options, str(path)])


A = checksum_of(b"a")
B = checksum_of(b"b")

VALID = HEADER + row("2026-03-28T10:15:40Z", "+48600100200", declaration(A)) + row(
    "2026-03-28T13:15:41+02:00", "+48600100201", " " + declaration(B.upper()) + "\n")
MALFORMED = VALID + row("2026-03-28T10:16:00Z", "+48600100202", "Dzień dobry") + row(
    "wczoraj", "+48600100203", declaration(A))


@pytest.mark.parametrize("content, options, status, added, listed, summary", [
    pytest.param(VALID, [], 0, [A, B], [], "2, już były w bazie: 0, pominięto wierszy: 0",
                 id="valid"),
    pytest.param(MALFORMED, [], 1, [], [5, 6], None, id="malformed-imports-nothing"),
    pytest.param(MALFORMED, ["--skip-invalid"], 0, [A, B], [5, 6],
                 "2, już były w bazie: 0, pominięto wierszy: 2", id="skip-invalid"),
    pytest.param(HEADER + row("2026-03-28T10:15:40Z", "+48600100200", declaration(A)) * 2, [],
                 0, [A], [], "1, już były w bazie: 1, pominięto wierszy: 0", id="duplicate-row"),
    pytest.param(VALID + '2026-03-28T10:15:40Z,+48600100200,"zglaszam\r\n', ["--skip-invalid"],
                 1, [], [5], None, id="broken-quoting"),
    pytest.param(VALID.encode("utf-8") + b"2026-03-28T10:15:40Z,x,\xff\r\n", ["--skip-invalid"],
                 1, [], [5], None, id="not-utf8"),
    pytest.param("sender,text\r\n", [], 1, [], [], None, id="no-received_at-column"),
    # Senders and texts no SMS carries, and a time that can't be written back.
    pytest.param(VALID + row("2026-03-28T10:16:00Z", "+4860010020012345678901", declaration(A))
                 + row("2026-03-28T10:16:00Z", "x" * 200_000, declaration(A))
                 + row("2026-03-28T10:16:00Z", "+48600100204", declaration(A) + " " * 600)
                 + row("0000-01-01T00:00:00+01", "+48600100205", declaration(A)),
                 ["--skip-invalid"], 0, [A, B], [5, 6, 7, 8],
                 "2, już były w bazie: 0, pominięto wierszy: 4", id="beyond-an-sms"),
    # Times no SMS of a contest was received at: before 2000, or later than the import.
    pytest.param(VALID + row("1970-01-01T00:00:00Z", "+48600100206", declaration(A))
                 + row("2999-01-01T00:00:00Z", "+48600100207", declaration(A)),
                 [], 1, [], [5, 6], None, id="implausible-times-import-nothing"),
    pytest.param(VALID + row("1970-01-01T00:00:00Z", "+48600100206", declaration(A))
                 + row("2999-01-01T00:00:00Z", "+48600100207", declaration(A)),
                 ["--skip-invalid"], 0, [A, B], [5, 6],
                 "2, już były w bazie: 0, pominięto wierszy: 2", id="implausible-times-skipped"),
    pytest.param("received_at,sender,text,sender\r\n" + "2026-03-28T10:15:40Z,+48600100200,"
                 + declaration(A) + ",+48600100201\r\n", [], 1, [], [], None,
                 id="two-sender-columns"),
])
def test_import_sms(tmp_path, database, content, options, status, added, listed, summary):
    export_file = tmp_path / "bramka.csv"
    if isinstance(content, str):
        content = content.encode()
    export_file.write_bytes(content)
    db = database
    run = import_sms(db, export_file, *options)
    assert run.returncode == status, run.stderr
    err = run.stderr.decode()
    assert [int(n) for n in re.findall(r"bramka\.csv: wiersz (\d+): ", err)] == listed
    if status:
        assert "nic nie zaimportowano" in err
        assert run.stdout == b""
    else:
        assert run.stdout.decode() == f"Dodano zgłoszeń: {summary}\n"
    # A failed import may leave no database for export to read: no file, or no tables.
    exported = run_registry(["export", "--db", db])
    rows = list(csv.DictReader(io.StringIO(exported.stdout.decode())))
    assert exported.returncode == 0 or status, exported.stderr
    assert [r["sha256"] for r in rows] == added
    assert all(r["channel"] == "sms" for r in rows)


def test_import_twice_adds_nothing(tmp_path, database):
    export_file = tmp_path / "bramka.csv"
    export_file.write_text(VALID)
    db = database
    assert import_sms(db, export_file).returncode == 0
    again = import_sms(db, export_file)
    assert again.returncode == 0
    assert again.stdout.decode() == "Dodano zgłoszeń: 0, już były w bazie: 2, pominięto wierszy: 0\n"
    declared = datetime.datetime.fromtimestamp(0x6b1f91dc, datetime.timezone.utc)
    assert export(db, "json") == [
        {"channel": "sms", "received_at": "2026-03-28T10:15:40Z", "sha256": A,
         "sender": "+48600100200", "declared_at": declared.strftime("%Y-%m-%dT%H:%M:%SZ"),
         "text": declaration(A)},
        {"channel": "sms", "received_at": "2026-03-28T11:15:41Z", "sha256": B,
         "sender": "+48600100201", "declared_at": declared.strftime("%Y-%m-%dT%H:%M:%SZ"),
         "text": " " + declaration(B.upper()) + "\n"},
    ]


def test_import_of_a_missing_file(tmp_path):
    run = import_sms(tmp_path / "registry.sqlite", tmp_path / "brak.csv")
    assert run.returncode == 1
    assert "brak.csv: no such file or directory" in run.stderr.decode()


def sms_export(entries):
    return HEADER + "".join(row(at, "+48600100200", declaration(checksum))
                            for at, checksum in entries)


@pytest.mark.parametrize("received, verdict, status", [
    pytest.param("2026-03-28T11:59:59Z", "w terminie", 0, id="a-second-before"),
    pytest.param("2026-03-28T12:00:00Z", "w terminie", 0, id="at-the-deadline"),
    pytest.param("2026-03-28T14:00:00+02:00", "w terminie", 0, id="at-the-deadline-with-zone"),
    pytest.param("2026-03-28T12:00:01Z", "po terminie", 1, id="a-second-after"),
    pytest.param(None, "brak zgłoszenia", 1, id="never-registered"),
])
def test_verify_verdicts_around_the_deadline(tmp_path, database, received, verdict, status):
    path, checksum = solution(tmp_path, "rozw.cpp", b"int main() {}\n")
    db = database
    entries = [(received, checksum)] if received else [("2026-03-28T10:00:00Z", A)]
    (tmp_path / "sms.csv").write_text(sms_export(entries))
    assert import_sms(db, tmp_path / "sms.csv").returncode == 0
    run = run_registry(["verify", "--db", str(db), "--deadline", DEADLINE, str(path)])
    assert run.returncode == status, run.stderr
    lines = run.stdout.decode().splitlines()
    assert lines[0] == str(path)
    assert lines[1] == f"  sha256: {checksum}"
    assert lines[2] == "  HTTPS: brak"
    assert lines[-1] == f"  wynik: {verdict}"
    if received:
        assert lines[3].startswith("  SMS: odebrany ") and "nadawca +48600100200" in lines[3]
    else:
        assert lines[3] == "  SMS: brak"


def test_verify_many_files_and_json(tmp_path, database):
    early, early_sum = solution(tmp_path, "a.cpp", b"a\n")
    late, late_sum = solution(tmp_path, "b.cpp", b"b\n")
    db = database
    (tmp_path / "sms.csv").write_text(sms_export([
        ("2026-03-28T13:00:00Z", early_sum), ("2026-03-28T11:00:00Z", early_sum),
        ("2026-03-28T12:30:00Z", late_sum)]))
    assert import_sms(db, tmp_path / "sms.csv").returncode == 0
    both = [str(early), str(late), str(tmp_path / "brak.cpp")]
    run = run_registry(["verify", "--db", str(db), "--deadline", DEADLINE, "--json", *both])
    assert run.returncode == 1
    report = json.loads(run.stdout)
    assert report["deadline"] == DEADLINE
    files = report["files"]
    assert [f["verdict"] for f in files] == ["w terminie", "po terminie", "brak zgłoszenia"]
    # The earliest SMS counts, whatever the order of the export.
    assert files[0]["sms"]["received_at"] == "2026-03-28T11:00:00Z"
    assert files[0]["https"] is None
    assert files[1]["sha256"] == late_sum
    assert "no such file or directory" in files[2]["error"]
    only_early = run_registry(["verify", "--db", str(db), "--deadline", DEADLINE, str(early)])
    assert only_early.returncode == 0


def test_verify_flags_sms_times_that_cannot_be_true(tmp_path, database):
    """Rows an older version imported or a hand wrote: a 1970 time (a gateway clock never
    set) and a future one neither count nor hide the true registration, and both are shown
    to the jury."""
    path, checksum = solution(tmp_path, "rozw.cpp", b"int main() {}\n")
    db = database
    (tmp_path / "sms.csv").write_text(sms_export([("2026-03-28T12:30:00Z", checksum)]))
    assert import_sms(db, tmp_path / "sms.csv").returncode == 0
    execute(db, "INSERT INTO sms_registrations (checksum, received_at, declared_at, sender, text)"
            " VALUES (?, ?, ?, ?, ?)",
            [(checksum, 0, 0x6b1f91dc, "+48600100201", declaration(checksum)),
             (checksum, 32503680000, 0x6b1f91dc, "+48600100202", declaration(checksum))])
    args = ["verify", "--db", str(db), "--deadline", DEADLINE, str(path)]
    run = run_registry(args)
    assert run.returncode == 1, run.stderr
    lines = run.stdout.decode().splitlines()
    assert lines[3] == ("  SMS: odebrany 2026-03-28 12:30:00 UTC, wysłany 2026-12-14 "
                        "06:51:08 UTC, nadawca +48600100200")
    flagged = "  SMS o niemożliwym czasie, nie liczony (do oceny jury): odebrany "
    assert lines[4].startswith(flagged + "1970-01-01 00:00:00 UTC,")
    assert lines[4].endswith("nadawca +48600100201")
    assert lines[5].startswith(flagged + "3000-01-01 00:00:00 UTC,")
    assert lines[6:] == ["  wynik: po terminie"]
    run = run_registry([*args, "--json"])
    assert run.returncode == 1, run.stderr
    [file] = json.loads(run.stdout)["files"]
    assert file["sms"]["received_at"] == "2026-03-28T12:30:00Z"
    assert [(r["received_at"], r["sender"]) for r in file["sms_implausible_time"]] == [
        ("1970-01-01T00:00:00Z", "+48600100201"), ("3000-01-01T00:00:00Z", "+48600100202")]
    assert file["verdict"] == "po terminie"


def test_verify_https_registration_around_its_own_time(start, tmp_path, database):
    path, checksum = solution(tmp_path, "rozw.cpp", b"#include <cstdio>\n")
    registry = start(Registry(tmp_path, db=database))
    assert registry.register(checksum)[0] == 200
    [stored] = export(registry.db)
    at = stored["received_at"]
    for deadline, status, verdict in [(at, 0, "w terminie"), (before(at), 1, "po terminie")]:
        run = run_registry(["verify", "--db", str(registry.db), "--deadline", deadline,
                            str(path)])
        assert run.returncode == status
        lines = run.stdout.decode().splitlines()
        assert lines[2] == f"  HTTPS: {at.replace('T', ' ').replace('Z', ' UTC')}, adres 127.0.0.1"
        assert lines[-1] == f"  wynik: {verdict}"


def test_json_documents_of_verify_and_export(start, tmp_path, database):
    """The documents of verify --json and export --format json, read as JSON: every field,
    one registration or file a line, and a file name that is not UTF-8, given exactly beside
    its text."""
    # Each byte that does not begin a UTF-8 character stands as U+FFFD.
    path, checksum = solution(tmp_path, os.fsdecode(b"rozw\xff\xe2\x82.cpp"), b"int x;\n")
    shown = str(tmp_path / "rozw\ufffd\ufffd\ufffd.cpp")
    registry = start(Registry(tmp_path, db=database))
    assert registry.register(checksum)[0] == 200
    sender = '+48"600"\x01\t\\'
    (tmp_path / "sms.csv").write_text(
        HEADER + '2026-03-28T11:00:00Z,"+48""600""\x01\t\\",' + declaration(checksum) + "\r\n")
    assert import_sms(registry.db, tmp_path / "sms.csv").returncode == 0
    declared = datetime.datetime.fromtimestamp(0x6b1f91dc, datetime.timezone.utc)
    declared = declared.strftime("%Y-%m-%dT%H:%M:%SZ")

    run = run_registry(["export", "--db", str(registry.db), "--format", "json"])
    assert run.returncode == 0, run.stderr
    rows = json.loads(run.stdout)
    [at] = [r["received_at"] for r in rows if r["channel"] == "https"]
    assert rows == sorted([
        {"channel": "sms", "received_at": "2026-03-28T11:00:00Z", "sha256": checksum,
         "sender": sender, "declared_at": declared, "text": declaration(checksum)},
        {"channel": "https", "received_at": at, "sha256": checksum, "client": "127.0.0.1"},
    ], key=lambda r: r["received_at"])
    assert [list(r) for r in rows if r["channel"] == "sms"] == [
        ["channel", "received_at", "sha256", "sender", "declared_at", "text"]]
    assert len(run.stdout.splitlines()) == len(rows) + 2

    missing = tmp_path / "brak.cpp"
    run = run_registry(["verify", "--db", str(registry.db), "--deadline", DEADLINE, "--json",
                        str(path), str(missing)])
    assert run.returncode == 1, run.stderr
    document = json.loads(run.stdout)
    assert document == {"deadline": DEADLINE, "files": [
        {"path": shown, "path_hex": bytes(path).hex(), "sha256": checksum,
         "https": {"received_at": at, "client": "127.0.0.1"},
         "sms": {"received_at": "2026-03-28T11:00:00Z", "declared_at": declared,
                 "sender": sender},
         "verdict": "w terminie"},
        {"path": str(missing), "error": document["files"][1]["error"],
         "verdict": "brak zgłoszenia"},
    ]}
    assert str(missing) in document["files"][1]["error"]
    assert [list(f) for f in document["files"]] == [
        ["path", "path_hex", "sha256", "https", "sms", "verdict"], ["path", "error", "verdict"]]
    # The exact bytes find the file again.
    assert Path(os.fsdecode(bytes.fromhex(document["files"][0]["path_hex"]))).read_bytes() == (
        b"int x;\n")
    assert len(run.stdout.splitlines()) == len(document["files"]) + 2


def before(iso):
    """One second before an ISO time written as YYYY-MM-DDThh:mm:ssZ."""
    moment = datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ")
    return (moment - datetime.timedelta(seconds=1)).strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.mark.parametrize("args", [
    pytest.param(["verify", "x.cpp"], id="no-deadline"),
    pytest.param(["verify", "--deadline", "2026-03-28T12:00:00", "x.cpp"], id="deadline-no-zone"),
    pytest.param(["verify", "--deadline", "9999-12-31T23:59:59-01", "x.cpp"],
                 id="deadline-past-9999"),
    pytest.param(["verify", "--deadline", DEADLINE], id="no-files"),
    pytest.param(["verify", "--deadline", "", "x.cpp"], id="deadline-empty"),
    pytest.param(["serve", "--status-listen", "0", "--deadline", "jutro"], id="serve-deadline-text"),
    pytest.param(["serve", "--deadline", DEADLINE], id="serve-deadline-without-page"),
    pytest.param(["export", "--format", "xml"], id="export-format"),
    pytest.param(["serve", "--listen", "localhost:8080"], id="listen-name"),
    pytest.param(["serve", "--rate", "0"], id="rate-zero"),
    pytest.param(["serve", "--trusted-proxy", "proxy.local"], id="trusted-proxy-name"),
    pytest.param(["import-sms"], id="import-no-file"),
    pytest.param([], id="no-subcommand"),
    pytest.param(["nonsense"], id="unknown-subcommand"),
])
def test_usage_errors(tmp_path, args):
    run = run_registry(args, cwd=tmp_path)
    assert run.returncode == 2, run.stderr
    assert run.stderr and run.stdout == b""
    assert list(tmp_path.iterdir()) == []


def test_verify_and_export_refuse_a_missing_database(tmp_path):
    for args in (["verify", "--deadline", DEADLINE, "x.cpp"], ["export"]):
        run = run_registry([*args, "--db", str(tmp_path / "brak.sqlite")])
        assert run.returncode == 1
        assert b"brak.sqlite" in run.stderr
    assert list(tmp_path.iterdir()) == []


def test_an_older_schema_is_migrated_and_a_newer_one_refused(tmp_path):
    old = tmp_path / "old.sqlite"
    with sqlite3.connect(old) as db:
        db.executescript(
            "CREATE TABLE https_registrations (id INTEGER PRIMARY KEY, checksum TEXT NOT NULL,"
            " received_at INTEGER NOT NULL, client TEXT NOT NULL);"
            "CREATE INDEX https_registrations_checksum"
            " ON https_registrations (checksum, received_at);"
            f"INSERT INTO https_registrations VALUES (1, '{A}', 1774699200, '203.0.113.5');"
            f"INSERT INTO https_registrations VALUES (2, '{A}', 1774699260, '203.0.113.5');"
            "PRAGMA user_version=1;")
    db.close()
    (tmp_path / "sms.csv").write_text(sms_export([("2026-03-28T12:00:00Z", B)]))
    assert import_sms(old, tmp_path / "sms.csv").returncode == 0
    assert [(r["channel"], r["sha256"]) for r in export(old)] == [
        ("https", A), ("sms", B), ("https", A)]
    # The figures kept as registrations are written: what was there counted once when
    # migrated, the import's added to it.
    run = run_registry(["stats", "--db", str(old), "--json", "--deadline", "2026-03-28T12:00:30Z"])
    assert run.returncode == 0, run.stderr
    figures = json.loads(run.stdout)
    assert (figures["https"], figures["sms"], figures["distinct_checksums"]) == (2, 1, 2)
    assert figures["deadline"]["in_time"] == {"https": 1, "sms": 1, "total": 2}
    assert figures["deadline"]["late"] == {"https": 1, "sms": 0, "total": 1}
    with sqlite3.connect(old) as db:
        assert db.execute("PRAGMA user_version").fetchone() == (6,)
        indexes = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='index'")}
        assert {"https_registrations_checksum", "sms_registrations_checksum",
                "https_registrations_received", "sms_registrations_received"} <= indexes
    db.close()

    newer = tmp_path / "newer.sqlite"
    with sqlite3.connect(newer) as db:
        db.execute("PRAGMA user_version=7")
    db.close()
    run = run_registry(["export", "--db", str(newer)])
    assert run.returncode == 1
    assert "wersji 7" in run.stderr.decode()


@pytest.mark.parametrize("version", [-1, -2147483648])
def test_a_schema_version_below_zero_is_named(tmp_path, version):
    odd = tmp_path / "odd.sqlite"
    with sqlite3.connect(odd) as db:
        db.execute(f"PRAGMA user_version={version}")
    db.close()
    run = run_registry(["export", "--db", str(odd)])
    assert run.returncode == 1
    err = run.stderr.decode()
    assert f"ma schemat w nieznanej wersji {version}" in err and "not an error" not in err, err


def test_a_file_that_is_no_database(tmp_path):
    junk = tmp_path / "junk.sqlite"
    junk.write_bytes(b"not a database at all" * 100)
    run = run_registry(["export", "--db", str(junk)])
    assert run.returncode == 1
    assert b"junk.sqlite" in run.stderr or b"not a database" in run.stderr


def test_declarations_as_people_type_them_are_imported(tmp_path, database):
    """The texts a contestant types from the screen when no QR code could be shown; the
    checksum is stored in lower case, the text as it came."""
    typed = [
        declaration(A).capitalize(),
        declaration(A).replace("zglaszam", "zgłaszam"),
        declaration(A).replace("zglaszam", "ZGŁASZAM").replace("plik", "Plik"),
        declaration(A).replace(" ", "  "),
        declaration(A).replace(" ", "\t"),
        "  " + declaration(A.upper()) + ". ",
        "Zgłaszam 6B1F91DC plik " + A + ".",
    ]
    refused = [declaration(A) + " dzięki", declaration(A).replace("plik", "plki"),
               declaration(A)[:-1] + "g"]
    texts = typed + refused
    (tmp_path / "sms.csv").write_text(HEADER + "".join(
        row(f"2026-03-28T10:00:{n:02}Z", "+48600100200", text) for n, text in enumerate(texts)))
    db = database
    run = import_sms(db, tmp_path / "sms.csv")
    assert run.returncode == 1
    # The refused rows are named by their lines; nothing is imported without --skip-invalid.
    lines = [len(typed) + 2 + n for n in range(len(refused))]
    assert [int(n) for n in re.findall(r"sms\.csv: wiersz (\d+): ", run.stderr.decode())] == lines
    run = import_sms(db, tmp_path / "sms.csv", "--skip-invalid")
    assert run.returncode == 0, run.stderr
    rows = export(db, "json")
    assert [(r["sha256"], r["text"]) for r in rows] == [(A, text) for text in typed]
    assert {r["declared_at"] for r in rows} == {"2026-12-14T06:51:08Z"}


@pytest.mark.parametrize("kind", ["fifo", "device", "folder"])
def test_only_regular_files_are_read(tmp_path, kind):
    """A FIFO with no writer, a device that never ends, a folder: refused for what they are,
    before any is opened for reading (which would wait for a FIFO's writer until the run's
    timeout, or read /dev/zero until a size bound with another text)."""
    if kind == "fifo":
        path = tmp_path / "bramka.csv"
        os.mkfifo(path)
    elif kind == "device":
        path = "/dev/zero"
    else:
        path = tmp_path
    db = tmp_path / "registry.sqlite"
    (tmp_path / "sms.csv").write_text(sms_export([("2026-03-28T10:00:00Z", A)]))
    assert import_sms(db, tmp_path / "sms.csv").returncode == 0
    for args in (["import-sms", "--db", str(db), str(path)],
                 ["verify", "--db", str(db), "--deadline", DEADLINE, str(path)]):
        run = run_registry(args)
        assert run.returncode == 1
        said = run.stdout.decode() + run.stderr.decode()
        assert f"{path}: to nie jest zwykły plik" in said, said


# Each case: a file's name and an SMS sender from outside, and how verify shows them.
@pytest.mark.parametrize("name, sender, shown_name, shown_sender", [
    pytest.param("rozw.cpp", "\x1b]0;tył\x07-1", "rozw.cpp", "\\x1b]0;tył\\a-1",
                 id="controls"),
    # Shown raw, the sender would read "+48live" on the screen.
    pytest.param("rozw\u2067.cpp", "\u202eevil\u202c+48", "rozw\\u2067.cpp",
                 "\\u202eevil\\u202c+48", id="right-to-left-override"),
    # Three tabs may span 24 columns.
    pytest.param("a\nb.cpp", "x\t\t\t48", "a\\nb.cpp", "x\\t\\t\\t48",
                 id="line-feed-and-padding"),
])
def test_outside_texts_reach_neither_a_terminal_nor_a_spreadsheet_as_commands(
        tmp_path, database, name, sender, shown_name, shown_sender):
    path, checksum = solution(tmp_path, name, b"int main() {}\n")
    # Each as long as an SMS's sender may be.
    senders = ["+48600100200", "=cmd|'/c'!A", sender]
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(["received_at", "sender", "text"])
    for n, sender in enumerate(senders):
        writer.writerow([f"2026-03-28T10:00:0{n}Z", sender, declaration(checksum)])
    (tmp_path / "sms.csv").write_text(text.getvalue())
    db = database
    run = import_sms(db, tmp_path / "sms.csv")
    assert run.returncode == 0, run.stderr
    # Real numbers stay exactly as received; any other cell that could start a formula is
    # neutralised with an apostrophe. The JSON keeps them as they are.
    assert [r["sender"] for r in export(db)] == [senders[0], "'" + senders[1], senders[2]]
    assert [r["sender"] for r in export(db, "json")] == senders
    # On a terminal each registration is one line, its texts shown by the same rule as in
    # verify; through a pipe (above) they stay as stored.
    screens = {fmt: run_on_terminal([REGISTRY, "export", "--db", db, "--format", fmt], b"",
                                    registry_env()) for fmt in ("csv", "json")}
    for fmt, lines in (("csv", 4), ("json", 5)):
        screen = screens[fmt]
        assert b"\x1b" not in screen and b"\x07" not in screen and b"\t" not in screen
        assert b"\xe2\x80" not in screen and b"\xe2\x81" not in screen
        assert screen.count(b"\n") == lines, screen
    assert shown_sender.encode() in screens["csv"].split(b"\n")[3], screens["csv"]
    # verify shows the earliest sender; its escape sequence as text, not as an action.
    (tmp_path / "late.csv").write_text(text.getvalue().replace("2026-03-28T10:00:02Z",
                                                               "2026-03-28T09:00:00Z"))
    assert import_sms(db, tmp_path / "late.csv").returncode == 0
    run = run_registry(["verify", "--db", str(db), "--deadline", DEADLINE, str(path)])
    assert run.returncode == 0
    assert b"\x1b" not in run.stdout and b"\x07" not in run.stdout
    assert b"\xe2\x80" not in run.stdout and b"\xe2\x81" not in run.stdout
    assert run.stdout.decode().startswith(f"{tmp_path}/{shown_name}\n")
    assert f"nadawca {shown_sender}\n" in run.stdout.decode()


def sms_rows_in(db):
    """The SMS rows the database holds now, read beside a writer; 0 before it has any."""
    try:
        return query(db, "SELECT count(*) FROM sms_registrations")[0][0]
    except DatabaseError:
        return 0


# Each signal once, on one engine each: the signals are told apart before the store.
@pytest.mark.parametrize("database, stop", [("sqlite", signal.SIGINT),
                                            ("postgresql", signal.SIGTERM)],
                         ids=["sqlite-SIGINT", "postgresql-SIGTERM"], indirect=["database"])
def test_an_import_stopped_by_a_signal_says_how_far_it_got(tmp_path, database, stop):
    # Enough for the import to take seconds, committing each thousand or so.
    rows = 20_000
    export_file = tmp_path / "sms.csv"
    export_file.write_text(HEADER + "".join(
        row("2026-03-28T10:00:00Z", "+48600100200",
            declaration(hashlib.sha256(str(n).encode()).hexdigest()))
        for n in range(rows)))
    db = database
    importing = subprocess.Popen([REGISTRY, "import-sms", "--db", db, str(export_file)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=registry_env())
    try:
        wait_until(lambda: sms_rows_in(db) > 0, "the first rows imported", limit=60)
        importing.send_signal(stop)
        out, err = importing.communicate(timeout=60)
    finally:
        importing.kill()
        importing.wait()
    added = sms_rows_in(db)
    assert 0 < added < rows
    assert (importing.returncode, out) == (1, b""), err
    assert err.decode() == (f"checksum-registry: przerwano ({stop.name}); dodano dotąd: "
                            f"{added} (ponowny import doda resztę)\n")
    run = import_sms(db, export_file)
    assert run.returncode == 0, run.stderr
    assert run.stdout.decode() == (f"Dodano zgłoszeń: {rows - added}, już były w bazie: "
                                   f"{added}, pominięto wierszy: 0\n")


# Characters that reorder, join or hide text, and one that breaks a line.
HIDDEN = "\u202e\u2066\u200f\u061c\u200b\u2028"


def test_verify_shows_neither_hidden_characters_nor_bytes_that_are_not_utf8(tmp_path,
                                                                             database):
    path, checksum = solution(tmp_path, f"rozw{HIDDEN}.cpp", b"int main() {}\n")
    broken, _ = solution(tmp_path, os.fsdecode(b"rozw\xff\xc0.cpp"), b"int main() {}\n")
    sender = f"{HIDDEN}ZPX"
    (tmp_path / "sms.csv").write_text(HEADER + row("2026-03-28T10:00:00Z", sender,
                                                   declaration(checksum)))
    db = database
    assert import_sms(db, tmp_path / "sms.csv").returncode == 0
    # On a terminal the JSON escapes them, and still reads back as they are.
    screen = run_on_terminal([REGISTRY, "verify", "--db", db, "--deadline", DEADLINE,
                              "--json", str(path)], b"", registry_env())
    for character in HIDDEN:
        assert character.encode() not in screen, (character, screen)
    [file] = json.loads(screen)["files"]
    assert (file["path"], file["sms"]["sender"]) == (str(path), sender)
    # The text shows each byte that is not UTF-8 as the escape quoting gives it.
    run = run_registry(["verify", "--db", str(db), "--deadline", DEADLINE, str(broken)])
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith(f"{tmp_path}/rozw\\xff\\xc0.cpp\n".encode()), run.stdout


@pytest.mark.skipif(os.geteuid() != 0, reason="a read-only mount needs root")
def test_verify_and_export_on_read_only_media(tmp_path):
    """A copy of the database on a read-only file system: without a -wal file beside it read
    as an unchanging file, with one (and its -shm) through it."""
    path, checksum = solution(tmp_path, "rozw.cpp", b"int main() {}\n")
    media = tmp_path / "media"
    media.mkdir()
    (tmp_path / "sms.csv").write_text(sms_export([("2026-03-28T10:00:00Z", checksum)]))
    assert import_sms(media / "registry.sqlite", tmp_path / "sms.csv").returncode == 0
    with_log = media / "with-log"
    with_log.mkdir()
    # A database whose last commit is still in its log: copied while a writer held it open.
    writer = sqlite3.connect(media / "registry.sqlite")
    writer.execute("PRAGMA wal_autocheckpoint=0")
    writer.execute("INSERT INTO https_registrations (checksum, received_at, client)"
                   " VALUES (?, 1774699200, '203.0.113.5')", (A,))
    writer.commit()
    for suffix in ("", "-wal", "-shm"):
        shutil.copy(f"{media}/registry.sqlite{suffix}", with_log / f"registry.sqlite{suffix}")
    writer.close()
    assert not (media / "registry.sqlite-wal").exists()
    script = (f"mount --bind {media} {media} && mount -o remount,bind,ro {media} && "
              f"for db in {media}/registry.sqlite {with_log}/registry.sqlite; do "
              f'"$REGISTRY" export --db "$db" --format json && echo "== $?" && '
              f'"$REGISTRY" verify --db "$db" --deadline {DEADLINE} {path}; echo "== $?"; '
              "done")
    run = subprocess.run(["unshare", "-m", "sh", "-c", script], capture_output=True,
                         timeout=60, env={**registry_env(), "REGISTRY": REGISTRY})
    out = run.stdout.decode()
    assert run.returncode == 0 and out.count("== 0") == 4, out + run.stderr.decode()
    plain, logged = out.split("== 0\n")[0], out.split("== 0\n")[2]
    # The writer's close folded its log into the original; the copy has it in its log only.
    assert [r["sha256"] for r in json.loads(plain)] == [checksum, A]
    assert [r["sha256"] for r in json.loads(logged)] == [checksum, A]
    assert not (media / "registry.sqlite-shm").exists()
