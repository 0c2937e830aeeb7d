"""Signed receipts: keygen, serve --receipt-key answering the receipt line through nginx to
the real tool, receipt checking it, OpenSSL checking it by the organisers' documented
commands, and verify naming a receipt whose registration the database lost."""

import datetime
import hashlib
import json
import re
import subprocess
from zoneinfo import ZoneInfo

import pytest

from support.databases import execute
from support.online import CHECKSUM, PORT, reply, submit
from support.registry import Nginx, Registry, documented_openssl_check, keygen, run_registry

# The fixture pki.
pytest_plugins = ["support.online"]

RECEIPT_LINE = re.compile(r"^Pokwitowanie: ([A-Za-z0-9_-]{92})$")
ANSWER = re.compile("^OK! Odpowiedź serwera: Zarejestrowano "
                    r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC, suma " + CHECKSUM[:16] + "…\n"
                    r"Pokwitowanie: ([A-Za-z0-9_-]{92})\n$")
OTHER = hashlib.sha256(b"inny plik\n").hexdigest()


def register(registry, checksum):
    """Registers `checksum` directly: (the answer's UTC time text, the receipt)."""
    status, _, body = registry.register(checksum)
    assert status == 200, body
    first, second = body.decode().split("\n")
    return first[len("Zarejestrowano "):first.index(" UTC")], RECEIPT_LINE.match(second)[1]


def test_the_tool_shows_the_receipt_and_receipt_checks_it(start, pki, tmp_path):
    key = tmp_path / "receipt.key"
    public_key, fingerprint = keygen(key)
    assert key.stat().st_mode & 0o777 == 0o600
    secret = key.read_text().strip()
    registry = start(Registry(tmp_path / "registry", args=["--trusted-proxy", "127.0.0.1",
                                                          "--receipt-key", str(key)]))
    start(Nginx(tmp_path / "nginx", PORT, registry.port, pki.server))
    message = reply(submit(pki, tmp_path)).decode()
    match = ANSWER.match(message)
    assert match, message
    solution = tmp_path / "rozwiązanie.cpp"

    warsaw = (datetime.datetime.strptime(match[1], "%Y-%m-%d %H:%M:%S")
              .replace(tzinfo=datetime.timezone.utc).astimezone(ZoneInfo("Europe/Warsaw")))
    checks = [
        ([str(solution), match[2]], 0,
         f"Pokwitowanie ważne: suma {CHECKSUM} zarejestrowana "
         f"{warsaw:%Y-%m-%d %H:%M:%S %Z} ({match[1]} UTC), klucz {fingerprint}\n"),
        # As copied off the screen: the label and the row break of an 80-column terminal.
        ([CHECKSUM.upper(), "Pokwitowanie: " + match[2][:66] + "\n" + match[2][66:]], 0, None),
        ([OTHER, match[2]], 1,
         f"Pokwitowanie NIEWAŻNE: nie jest podpisem klucza {fingerprint} dla sumy {OTHER} "
         "(inna suma, inny czas albo inny konkurs)\n"),
        ([str(solution), match[2][:-1]], 1,
         "Pokwitowanie NIEWAŻNE: to nie jest tekst pokwitowania (92 znaki base64url)\n"),
    ]
    for args, status, out in checks:
        run = run_registry(["receipt", *args, "--public-key", public_key])
        assert run.returncode == status, (args, run.stdout, run.stderr)
        if out:
            assert run.stdout.decode() == out

    registry.stop()
    # The key is in neither the log nor any file of the database.
    assert secret not in registry.stderr
    assert f"pokwitowania podpisuje klucz {fingerprint}" in registry.stderr
    for path in registry.db.parent.glob("registry.sqlite*"):
        assert secret.encode() not in path.read_bytes()
        assert bytes.fromhex(secret) not in path.read_bytes()


def test_serve_refuses_a_key_others_may_read_and_says_when_it_has_none(tmp_path):
    key = tmp_path / "receipt.key"
    keygen(key)
    key.chmod(0o640)
    run = run_registry(["serve", "--db", str(tmp_path / "r.sqlite"), "--listen", "127.0.0.1:0",
                        "--receipt-key", str(key)])
    assert run.returncode == 1
    assert "mogą czytać lub zmieniać inni".encode() in run.stderr
    assert not (tmp_path / "r.sqlite").exists()


def test_openssl_checks_a_receipt_by_the_documented_commands(tmp_path):
    key = tmp_path / "receipt.key"
    public_key, _ = keygen(key)
    other_key, _ = keygen(tmp_path / "other.key")
    registry = Registry(tmp_path / "registry", args=["--receipt-key", str(key)])
    try:
        when, receipt = register(registry, CHECKSUM)
    finally:
        registry.stop()
    seconds = int(datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S")
                  .replace(tzinfo=datetime.timezone.utc).timestamp())
    altered = receipt[:40] + ("A" if receipt[40] != "A" else "B") + receipt[41:]
    script = documented_openssl_check("printf '%s' \"$RECEIPT\"")
    cases = [
        (CHECKSUM, receipt, public_key, True),
        (OTHER, receipt, public_key, False),
        (CHECKSUM, receipt, other_key, False),
        (CHECKSUM, altered, public_key, False),
    ]
    for number, (checksum, text, public, valid) in enumerate(cases):
        folder = tmp_path / f"third-party-{number}"
        folder.mkdir()
        run = subprocess.run(["bash", "-c", script], cwd=folder, capture_output=True, timeout=30,
                             env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                                  "CHECKSUM": checksum, "RECEIPT": text, "PUBLIC_KEY": public})
        out = run.stdout.decode()
        assert (run.returncode == 0) == valid, (number, out, run.stderr)
        assert ("Signature Verified Successfully" in out) == valid, (number, out)
        assert (folder / "message.txt").read_text().endswith(f"\n{checksum}\n{seconds}\n")
        if number == 0:
            assert out.startswith(
                datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
                .strftime("%a %b %e %H:%M:%S UTC %Y")), out


def test_verify_says_loudly_a_receipt_has_no_registration(tmp_path, database):
    key = tmp_path / "receipt.key"
    public_key, _ = keygen(key)
    kept, lost = tmp_path / "kept.cpp", tmp_path / "lost one.cpp"
    kept.write_bytes(b"int main() { return 0; }\n")
    lost.write_bytes(b"int main() { return 1; }\n")
    lost_sum = hashlib.sha256(lost.read_bytes()).hexdigest()
    registry = Registry(tmp_path / "registry", db=database, args=["--receipt-key", str(key)])
    try:
        kept_when, kept_receipt = register(registry,
                                           hashlib.sha256(kept.read_bytes()).hexdigest())
        _, lost_receipt = register(registry, lost_sum)
    finally:
        registry.stop()
    # The lost disk, the wrong hand: the row is gone, the contestant still has the receipt.
    assert execute(registry.db, "DELETE FROM https_registrations WHERE checksum = ?",
                   [(lost_sum,)]) == 1
    receipts = tmp_path / "receipts.txt"
    receipts.write_text(f"{kept} {kept_receipt}\n\n{lost} Pokwitowanie: {lost_receipt}\r\n"
                        f"{OTHER} {kept_receipt}\n")
    args = ["verify", "--db", str(registry.db), "--deadline", "2100-01-01T00:00:00Z",
            "--receipts", str(receipts), "--public-key", public_key]

    run = run_registry(args)
    assert run.returncode == 1, run.stderr
    text = run.stdout.decode()
    assert text.startswith(f"{kept}\n")
    kept_report = text[:text.index(f"\n{lost}\n") + 1]
    assert kept_report.endswith(f"  pokwitowanie: ważne, {kept_when} UTC\n  wynik: w terminie\n")
    assert f"\n{lost}\n  sha256: {lost_sum}\n  HTTPS: brak\n  SMS: brak\n" in text
    assert ("  wynik: !!! POTWIERDZONE POKWITOWANIEM, BRAK W BAZIE !!!\n"
            "  UWAGA: rejestr podpisał to zgłoszenie, a w bazie go nie ma") in text
    assert text.endswith(f"{OTHER}\n  sha256: {OTHER}\n  HTTPS: brak\n  SMS: brak\n"
                         "  pokwitowanie: NIEWAŻNE, nie liczone\n  wynik: brak zgłoszenia\n")

    run = run_registry([*args, "--json"])
    assert run.returncode == 1, run.stderr
    files = json.loads(run.stdout)["files"]
    assert [f["verdict"] for f in files] == [
        "w terminie", "potwierdzone pokwitowaniem, brak w bazie", "brak zgłoszenia"]
    assert files[1]["receipt"]["valid"] is True and files[1]["https"] is None
    assert "utracone dane albo wyciekł klucz podpisu" in files[1]["alert"]
    assert files[2]["receipt"] == {"text": kept_receipt, "valid": False}
    assert "alert" not in files[0] and "alert" not in files[2]

    # Either of the two options alone is a usage error: receipts need the key to be checked,
    # and the key checks nothing else.
    for alone in (args[:-2], args[:-4] + args[-2:] + [str(kept)]):
        run = run_registry(alone)
        assert run.returncode == 2, alone
        assert "--public-key" in run.stderr.decode()


@pytest.mark.parametrize("content", [b"", b"\n"])
def test_an_empty_key_file_serves_without_receipts(tmp_path, content):
    """The unit's stand-in credential when no key was put in place."""
    key = tmp_path / "receipt.key"
    key.write_bytes(content)
    key.chmod(0o600)
    registry = Registry(tmp_path / "registry", args=["--receipt-key", str(key)])
    try:
        status, _, body = registry.register(CHECKSUM)
    finally:
        registry.stop()
    assert status == 200 and b"\n" not in body, body
    assert f"bez pokwitowań: plik klucza {key} jest pusty" in registry.stderr
