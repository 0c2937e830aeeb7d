"""checksum-registry copy: every registration of one database into another, added once
however often it runs, identical HTTPS rows kept as many as there are. The database under
test (`database`, of either engine) is filled from SQLite files and copied back into one."""

import calendar
import hashlib
import json
import re
import sqlite3
from collections import Counter

import pytest

from support.registry import run_registry

DEADLINE = "2026-03-28T12:00:00Z"
# 2026-03-28T10:00:00Z: the contest's last two hours.
T0 = calendar.timegm((2026, 3, 28, 10, 0, 0))
A, B, C = (hashlib.sha256(name).hexdigest() for name in (b"a", b"b", b"c"))
COPIED = re.compile(r"Dodano zgłoszeń HTTPS: (\d+), już były w bazie: (\d+); "
                    r"zgłoszeń SMS: (\d+), już były w bazie: (\d+)\n")


def https(checksum, second, client="192.0.2.1"):
    return ("https", checksum, T0 + second, client)


def sms(checksum, second, sender="+48600100200"):
    return ("sms", checksum, T0 + second, sender)


def seed(path, rows):
    """Adds `rows` to the SQLite database at `path`, made by the registry when missing, as
    the server and the import write them: the schema's triggers keep its figures."""
    if not path.exists():
        (path.parent / "empty.csv").write_text("received_at,sender,text\n")
        made = run_registry(["import-sms", "--db", str(path), str(path.parent / "empty.csv")])
        assert made.returncode == 0, made.stderr
    db = sqlite3.connect(path)
    with db:
        for channel, checksum, at, who in rows:
            if channel == "https":
                db.execute("INSERT INTO https_registrations (checksum, received_at, client)"
                           " VALUES (?, ?, ?)", (checksum, at, who))
            else:
                # Declared five seconds before the gateway got it.
                db.execute("INSERT INTO sms_registrations"
                           " (checksum, received_at, declared_at, sender, text)"
                           " VALUES (?, ?, ?, ?, ?)",
                           (checksum, at, at - 5, who, f"zglaszam {at - 5:x} plik {checksum}"))
    db.close()


def copy(source, destination):
    """Runs the copy, which must succeed: (HTTPS added, present, SMS added, present)."""
    run = run_registry(["copy", "--from", str(source), "--to", str(destination)])
    assert run.returncode == 0 and run.stderr == b"", run.stderr.decode()
    said = COPIED.fullmatch(run.stdout.decode())
    assert said, run.stdout
    return tuple(int(n) for n in said.groups())


def held(database):
    """What `database` holds, read by the registry's export, each row as often as it is there."""
    run = run_registry(["export", "--db", str(database), "--format", "json"])
    assert run.returncode == 0, run.stderr
    rows = Counter()
    for row in json.loads(run.stdout):
        at = calendar.timegm(tuple(map(int, re.split(r"[-T:Z]", row["received_at"])[:6])))
        who = row["client"] if row["channel"] == "https" else row["sender"]
        rows[(row["channel"], row["sha256"], at, who)] += 1
    return rows


@pytest.mark.parametrize("present, runs, result", [
    pytest.param([], [([https(A, 0), https(B, 1), sms(A, 2), sms(B, 3)], (2, 0, 2, 0))],
                 [https(A, 0), https(B, 1), sms(A, 2), sms(B, 3)], id="into-a-new-database"),
    pytest.param([], [([https(A, 0), sms(B, 3)], (1, 0, 1, 0)), ([], (0, 1, 0, 1))],
                 [https(A, 0), sms(B, 3)], id="twice-adds-nothing"),
    pytest.param([], [([https(A, 0), sms(A, 1)], (1, 0, 1, 0)),
                      ([https(B, 5), https(A, 0), sms(B, 6)], (2, 1, 1, 1))],
                 [https(A, 0), https(A, 0), https(B, 5), sms(A, 1), sms(B, 6)],
                 id="source-grown-adds-the-new"),
    # Two registrations of one checksum in one second from one address are two.
    pytest.param([], [([https(A, 0), https(A, 0), https(A, 0, "192.0.2.2")], (3, 0, 0, 0)),
                      ([], (0, 3, 0, 0))],
                 [https(A, 0), https(A, 0), https(A, 0, "192.0.2.2")],
                 id="identical-https-rows-a-multiset"),
    # The destination's own rows stay; of the source's, only what it lacks is added.
    pytest.param([https(A, 0), https(C, 9), sms(A, 1), sms(C, 8)],
                 [([https(A, 0), https(A, 0), sms(A, 1), sms(B, 2)], (1, 1, 1, 1))],
                 [https(A, 0), https(A, 0), https(C, 9), sms(A, 1), sms(B, 2), sms(C, 8)],
                 id="into-a-database-with-some"),
])
def test_copy_adds_what_the_destination_lacks(tmp_path, database, present, runs, result):
    if present:
        seed(tmp_path / "present.sqlite", present)
        copy(tmp_path / "present.sqlite", database)
    source = tmp_path / "source.sqlite"
    for added, counts in runs:
        seed(source, added)
        assert copy(source, database) == counts
    assert held(database) == Counter(result)
    # And back into a file of its own, which then holds the same.
    home = tmp_path / "home.sqlite"
    held_rows = sum(Counter(result).values())
    https_rows = sum(n for row, n in Counter(result).items() if row[0] == "https")
    assert copy(database, home) == (https_rows, 0, held_rows - https_rows, 0)
    assert held(home) == Counter(result)


def test_a_copy_of_more_than_one_transaction_holds_each_row_once(tmp_path, database):
    rows = [https(format(n, "064x"), n // 7) for n in range(4500)] + [
        sms(format(n, "064x"), n // 7, f"+48600{n:06d}") for n in range(4500)]
    seed(tmp_path / "source.sqlite", rows)
    assert copy(tmp_path / "source.sqlite", database) == (4500, 0, 4500, 0)
    assert copy(tmp_path / "source.sqlite", database) == (0, 4500, 0, 4500)
    assert held(database) == Counter(rows)


def test_verify_on_the_copy_gives_the_source_verdicts(tmp_path, database):
    files = {}
    for name, content in [("a.cpp", b"a\n"), ("b.cpp", b"b\n"), ("c.cpp", b"c\n")]:
        (tmp_path / name).write_bytes(content)
        files[name] = hashlib.sha256(content).hexdigest()
    source = tmp_path / "source.sqlite"
    # a.cpp in time over HTTPS, b.cpp late by SMS, c.cpp both, late over HTTPS.
    seed(source, [https(files["a.cpp"], 100), sms(files["b.cpp"], 7300),
                  https(files["c.cpp"], 7201), sms(files["c.cpp"], 7100)])
    home = tmp_path / "home.sqlite"
    copy(source, database)
    copy(database, home)
    judged = [str(tmp_path / name) for name in files]
    verdicts = [run_registry(["verify", "--db", str(db), "--deadline", DEADLINE, "--json",
                              *judged]) for db in (source, database, home)]
    report = json.loads(verdicts[0].stdout)
    assert [f["verdict"] for f in report["files"]] == ["w terminie", "po terminie", "w terminie"]
    assert [(v.returncode, v.stdout) for v in verdicts[1:]] == [(1, verdicts[0].stdout)] * 2


def same_name(tmp_path, database):
    return database, database, "--from i --to to ta sama baza"


def another_name_of_one_file(tmp_path, database):
    (tmp_path / "in").mkdir()
    seed(tmp_path / "in" / "registry.sqlite", [https(A, 0)])
    return (tmp_path / "in" / "registry.sqlite", tmp_path / "in" / ".." / "in" / "registry.sqlite",
            "--from i --to to ta sama baza")


def missing_source(tmp_path, database):
    return tmp_path / "brak.sqlite", database, "nie można otworzyć bazy " + str(
        tmp_path / "brak.sqlite") + ": "


def empty_source(tmp_path, database):
    (tmp_path / "empty.sqlite").write_bytes(b"")
    return (tmp_path / "empty.sqlite", database,
            f"baza {tmp_path / 'empty.sqlite'} to pusty plik; nie ma czego kopiować\n")


@pytest.mark.parametrize("case", [same_name, another_name_of_one_file, missing_source,
                                  empty_source])
def test_copy_refused(tmp_path, database, case):
    seed(tmp_path / "before.sqlite", [https(B, 0), sms(B, 1)])
    copy(tmp_path / "before.sqlite", database)
    source, destination, reason = case(tmp_path, database)
    run = run_registry(["copy", "--from", str(source), "--to", str(destination)])
    assert run.returncode == 1 and run.stdout == b""
    err = run.stderr.decode()
    assert err.startswith("checksum-registry: " + reason) and err.count("\n") == 1, err
    # Nothing changed, and no missing source was made.
    assert held(database) == Counter([https(B, 0), sms(B, 1)])
    assert not (tmp_path / "brak.sqlite").exists()
