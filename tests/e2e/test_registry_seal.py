"""The sealed public record: seal after the SMS import, seal-check and OpenSSL checking it by
the organisers' documented commands, and verify --seal naming every row changed by hand."""

import hashlib
import json
import re
import subprocess

from conftest import wait_until
from support.databases import execute
from support.registry import (Registry, documented_openssl_check, http_request, keygen,
                              run_registry, status_port)

SUMS = [hashlib.sha256(f"rozwiązanie {n}\n".encode()).hexdigest() for n in range(4)]
SMS_SUM = hashlib.sha256(b"przez SMS\n").hexdigest()
NEW_SUM = hashlib.sha256(b"dopisane\n").hexdigest()


def openssl_check(folder, seal, public_key):
    folder.mkdir()
    run = subprocess.run(["bash", "-c", documented_openssl_check('DIGEST=$(tail')], cwd=folder,
                         capture_output=True, timeout=30,
                         env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "SEAL": str(seal),
                              "PUBLIC_KEY": public_key})
    return run.returncode == 0 and b"Signature Verified Successfully" in run.stdout


def status_seal(port):
    status, _, body = http_request(port, "GET", "/status.json")
    assert status == 200, body
    return json.loads(body)["seal"]


def test_a_seal_is_checked_and_verify_names_each_row_changed_since(start, tmp_path, database):
    key = tmp_path / "receipt.key"
    public_key, fingerprint = keygen(key)
    other_key, _ = keygen(tmp_path / "other.key")
    # Sealed while the server still runs: the status page shows the seal once it is made.
    registry = start(Registry(tmp_path / "registry", db=database, args=["--status-listen", "0"]))
    port = status_port(registry)
    for checksum in SUMS:
        status, _, body = registry.register(checksum)
        assert status == 200, body
    assert status_seal(port) is None
    export = tmp_path / "sms.csv"
    export.write_text("received_at,sender,text\n"
                      f"2026-03-28T10:00:00Z,+48600100200,zglaszam 1 plik {SMS_SUM}\n")
    run = run_registry(["import-sms", "--db", str(registry.db), str(export)])
    assert run.returncode == 0, run.stderr

    seal = tmp_path / "pieczec.txt"
    run = run_registry(["seal", "--db", str(registry.db), "--receipt-key", str(key), str(seal)])
    assert run.returncode == 0, run.stderr
    text = seal.read_text()
    digest = hashlib.sha256("".join(text.splitlines(keepends=True)[5:]).encode()).hexdigest()
    shown = wait_until(lambda: status_seal(port), "the seal on the status page")
    assert (shown["registrations"], shown["sha256"]) == (5, digest), shown
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", shown["sealed_at"]), shown
    registry.stop()
    assert run.stdout.decode() == (f"Zapisano pieczęć w {seal}: zgłoszeń 5, sha256 {digest}, "
                                   f"klucz {fingerprint}\n")
    assert seal.stat().st_mode & 0o777 == 0o644
    lines = text.splitlines()
    assert lines[:3] == ["checksum-registry seal v1", f"klucz: {public_key}", f"sha256: {digest}"]
    rows = lines[5:]
    assert rows[0] == f"2026-03-28T10:00:00Z sms {SMS_SUM}"
    assert sorted(row.split()[2] for row in rows[1:]) == sorted(SUMS)
    assert all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ https [0-9a-f]{64}", row)
               for row in rows[1:])
    assert rows == sorted(rows)
    # Nothing that names a contestant: no number, no address.
    assert "+48600100200" not in text and "127.0.0.1" not in text
    # Never written over: the published one may be it.
    again = run_registry(["seal", "--db", str(registry.db), "--receipt-key", str(key), str(seal)])
    assert again.returncode == 1 and "już istnieje" in again.stderr.decode()

    altered = tmp_path / "zmieniona.txt"
    altered.write_text(text.replace(SUMS[0], NEW_SUM))
    checks = [
        (seal, public_key, 0, f"Pieczęć ważna: zgłoszeń 5, sha256 {digest}, klucz {fingerprint}\n"),
        (seal, other_key, 1, "Pieczęć NIEWAŻNA: podpisana innym kluczem"),
        (altered, public_key, 1, "Pieczęć NIEWAŻNA: lista zgłoszeń nie ma skrótu sha256"),
    ]
    for number, (path, public, status, out) in enumerate(checks):
        run = run_registry(["seal-check", str(path), "--public-key", public])
        assert run.returncode == status, (path, run.stdout, run.stderr)
        assert run.stdout.decode().startswith(out), run.stdout
        assert openssl_check(tmp_path / f"third-party-{number}", path, public) == (status == 0)

    unchanged = run_registry(["verify", "--db", str(registry.db), "--seal", str(seal)])
    assert unchanged.returncode == 0, unchanged.stderr
    assert unchanged.stdout.decode() == (f"{seal}\n  sha256: {digest}\n  zgłoszeń w pieczęci: 5\n"
                                         "  zgłoszeń w bazie: 5\n"
                                         "  wynik: baza zgodna z pieczęcią\n")

    # By hand: one checksum swapped, one row deleted, one added, one SMS moved in time.
    https_rows = [row for row in rows if " https " in row]
    assert execute(registry.db, "UPDATE https_registrations SET checksum = ? WHERE checksum = ?",
                   [(NEW_SUM, SUMS[1])]) == 1
    assert execute(registry.db, "DELETE FROM https_registrations WHERE checksum = ?",
                   [(SUMS[2],)]) == 1
    execute(registry.db, "INSERT INTO https_registrations (checksum, received_at, client) "
            "VALUES (?, 1900000000, '10.0.0.1')", [(SUMS[2][::-1],)])
    assert execute(registry.db, "UPDATE sms_registrations SET received_at = received_at - 60"
                   ) == 1
    changed_from = next(row for row in https_rows if row.endswith(SUMS[1]))
    run = run_registry(["verify", "--db", str(registry.db), "--seal", str(seal)])
    assert run.returncode == 1, run.stderr
    out = run.stdout.decode()
    assert f"  ZMIENIONE: {changed_from} -> {changed_from[:-64]}{NEW_SUM}\n" in out
    assert (f"  ZMIENIONE: 2026-03-28T10:00:00Z sms {SMS_SUM} -> "
            f"2026-03-28T09:59:00Z sms {SMS_SUM}\n") in out
    assert f"  DODANE: 2030-03-17T17:46:40Z https {SUMS[2][::-1]}\n" in out
    missing = next(row for row in https_rows if row.endswith(SUMS[2]))
    assert f"  BRAKUJĄCE: {missing}\n" in out
    assert out.endswith("  wynik: !!! BAZA RÓŻNI SIĘ OD PIECZĘCI !!! "
                        "(zmienione: 2, dodane: 1, brakujące: 1)\n"), out

    # A seal altered since it was written measures nothing.
    run = run_registry(["verify", "--db", str(registry.db), "--seal", str(altered)])
    assert run.returncode == 1 and "pieczęć NIEWAŻNA" in run.stderr.decode()
    # The seal's comparison goes alone.
    run = run_registry(["verify", "--db", str(registry.db), "--seal", str(seal),
                        "--deadline", "2026-03-28T12:00:00Z"])
    assert run.returncode == 2 and "--seal" in run.stderr.decode()
