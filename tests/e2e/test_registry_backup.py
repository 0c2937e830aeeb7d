"""checksum-registry backup: a consistent copy of the database taken while the server
registers under load, and the copies it refuses to make."""

import os
import re
import secrets
import sqlite3
import stat
import subprocess
from pathlib import Path

import pytest

from conftest import wait_until
from support.registry import REGISTRY, Registry, Wrk, registry_env, run_registry

SMS_BEFORE = 20000
BACKED_UP = re.compile(r"Zapisano kopię bazy (.+) w (.+): zgłoszeń HTTPS: (\d+), SMS: (\d+)\n")


def statuses(lines):
    return [line.split()[2] for line in lines]


def registry_database(path, rows, directory=None):
    """A database the registry made, holding `rows` SMS declarations, closed; the export
    it was imported from is written in `directory`, by default the database's own."""
    export = Path(directory or Path(path).parent) / "sms.csv"
    export.write_text("received_at,sender,text\n" + "".join(
        f"2026-03-28T10:00:00Z,+48600100200,zglaszam {n} plik {secrets.token_hex(32)}\n"
        for n in range(rows)))
    run = run_registry(["import-sms", "--db", str(path), str(export)])
    assert run.returncode == 0, run.stderr
    export.unlink()


def test_backup_while_the_server_registers_under_load(start, tmp_path, database):
    # Declarations from before, so that the copy takes a while.
    (tmp_path / "server").mkdir()
    registry_database(database, SMS_BEFORE, tmp_path / "server")
    registry = start(Registry(tmp_path / "server", db=database, args=["--rate", "1000000"]))
    load = start(Wrk(registry, tmp_path))
    wait_until(lambda: statuses(registry.log_lines()).count("200") >= 50,
               "wrk's registrations in the log")
    known = [secrets.token_hex(32) for _ in range(30)]
    for checksum in known:
        assert registry.register(checksum)[0] == 200
    copies = tmp_path / "copies"
    copies.mkdir()
    destination = copies / "registry-copy.sqlite"
    destination.write_bytes(b"an older copy")

    assert load.process.poll() is None, load.output.read_text()
    # A umask that takes even the owner's write: the copy is still its owner's to write.
    previous = os.umask(0o277)
    try:
        run = run_registry(["backup", "--db", str(registry.db), str(destination)])
    finally:
        os.umask(previous)
    logged_by_then = len(registry.log_lines())
    assert run.returncode == 0 and run.stderr == b"", run.stderr.decode()
    said = BACKED_UP.fullmatch(run.stdout.decode())
    assert said and said[1] == str(registry.db) and said[2] == str(destination), run.stdout

    # The server went on registering wrk's checksums after the copy was in place, and
    # refused none of them meanwhile.
    wait_until(lambda: "200" in statuses(registry.log_lines()[logged_by_then:]),
               "a registration after the backup")
    assert set(statuses(registry.log_lines())) == {"200"}, registry.stderr[-2000:]

    assert sorted(os.listdir(copies)) == [destination.name]
    assert stat.S_IMODE(destination.stat().st_mode) == 0o600
    copy = sqlite3.connect(f"file:{destination}?mode=ro", uri=True)
    try:
        assert copy.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        assert copy.execute("PRAGMA journal_mode").fetchone() == ("delete",)
        copied = [row[0] for row in copy.execute("SELECT checksum FROM https_registrations")]
        # One moment's state: the rows committed up to it, none missing among them.
        assert copy.execute("SELECT max(id) FROM https_registrations").fetchone()[0] == len(
            copied)
        sms = copy.execute("SELECT count(*) FROM sms_registrations").fetchone()[0]
    finally:
        copy.close()
    assert set(known) <= set(copied)
    # wrk's registrations before ours are there too; the line counts what the copy holds.
    assert len(copied) >= 50 + len(known)
    assert (int(said[3]), int(said[4])) == (len(copied), sms) == (len(copied), SMS_BEFORE)


def missing_source(source, out):
    return source, out / "copy.sqlite", "nie można otworzyć bazy"


def text_source(source, out):
    source.write_text("received_at,sender,text\n" * 300)
    return source, out / "copy.sqlite", "file is not a database"


def empty_source(source, out):
    source.write_bytes(b"")
    return source, out / "copy.sqlite", "to pusty plik"


def damaged_source(source, out):
    registry_database(source, 500)
    data = bytearray(source.read_bytes())
    assert len(data) > 8192
    # The last page, a leaf of the table or an index: copied as it is, then found damaged.
    data[-4096:] = b"\x5a" * 4096
    source.write_bytes(bytes(data))
    return source, out / "copy.sqlite", "jest uszkodzona"


def missing_folder(source, out):
    registry_database(source, 1)
    return source, out / "missing" / "copy.sqlite", "no such file or directory"


def folder_destination(source, out):
    registry_database(source, 1)
    (out / "copy.sqlite").mkdir()
    return source, out / "copy.sqlite", "to folder"


def the_database_itself(source, out):
    registry_database(source, 1)
    return source, out / ".." / source.parent.name / source.name, "to sama baza"


def its_log(source, out):
    registry_database(source, 1)
    return source, f"{source}-wal", "to plik bazy"


def stale_wal(source, out):
    """Beside the destination, the log of another database that was there: SQLite reading the
    copy would take that log's pages for the copy's own."""
    registry_database(source, 1)
    older = out / "copy.sqlite"
    db = sqlite3.connect(older, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA wal_autocheckpoint=0")
    db.execute("CREATE TABLE stale (note TEXT)")
    db.execute("INSERT INTO stale VALUES ('STALE-WAL')")
    log = (out / "copy.sqlite-wal").read_bytes()
    db.close()
    (out / "copy.sqlite-wal").write_bytes(log)
    return source, older, "copy.sqlite-wal: dziennik innej bazy"


def stale_journal(suffix):
    def make(source, out):
        registry_database(source, 1)
        (out / f"copy.sqlite{suffix}").write_bytes(b"left by an older copy")
        return source, out / "copy.sqlite", f"copy.sqlite{suffix}: dziennik innej bazy"
    make.__name__ = f"stale{suffix}"
    return make


def read_only_folder(source, out):
    registry_database(source, 1)
    return source, out / "copy.sqlite", "read-only file system"


@pytest.mark.parametrize("make, existing", [
    (missing_source, True),
    (text_source, False),
    (empty_source, False),
    (damaged_source, True),
    (missing_folder, False),
    (folder_destination, False),
    (the_database_itself, False),
    (its_log, False),
    (stale_wal, False),
    (stale_journal("-journal"), True),
    (stale_journal("-shm"), True),
    (read_only_folder, True),
])
def test_refusals(tmp_path, make, existing):
    """Exit status 1, one line, no copy and no temporary file; the source and an existing
    destination as they were."""
    (tmp_path / "db").mkdir()
    out = tmp_path / "out"
    out.mkdir()
    source, destination, said = make(tmp_path / "db" / "registry.sqlite", out)
    if existing:
        destination.write_bytes(b"an older copy")
    snapshot = {folder: {path.name: path.read_bytes() if path.is_file() else None
                         for path in folder.iterdir()}
                for folder in (tmp_path / "db", out)}
    argv = [REGISTRY, "backup", "--db", str(source), str(destination)]
    if make is read_only_folder:
        if os.geteuid() != 0:
            pytest.skip("a read-only mount needs root")
        argv = ["unshare", "-m", "sh", "-c",
                f"mount --bind {out} {out} && mount -o remount,bind,ro {out} && exec \"$@\"",
                "sh", *argv]
    run = subprocess.run(argv, capture_output=True, timeout=60, env=registry_env())
    err = run.stderr.decode()
    assert run.returncode == 1, err
    assert err.count("\n") == 1 and err.startswith("checksum-registry: ") and said in err, err
    assert run.stdout == b""
    for folder, files in snapshot.items():
        assert {path.name: path.read_bytes() if path.is_file() else None
                for path in folder.iterdir()} == files


@pytest.mark.parametrize("args", [
    pytest.param(["backup"], id="no-destination"),
    pytest.param(["backup", "a.sqlite", "b.sqlite"], id="two-destinations"),
    pytest.param(["backup", "--db"], id="db-without-file"),
])
def test_usage_errors(tmp_path, args):
    run = run_registry(args, cwd=tmp_path)
    assert run.returncode == 2, run.stderr
    assert run.stderr and run.stdout == b""
    assert list(tmp_path.iterdir()) == []
