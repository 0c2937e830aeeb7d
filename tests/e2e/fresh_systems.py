"""The released tool on a fresh Debian system, as a contestant meets it: unpacked from the
.tar.gz or installed from the .deb in a minbase chroot that scripts/check-packages.sh makes
with debootstrap. Not part of the suite (the name leaves it out): check-packages.sh runs this
file with CHECKSUM_SUBMIT_CHROOT naming the system and CHECKSUM_SUBMIT_BIN the tool in it, as
seen from outside. The tool runs in the system through pipes; its QR code is read, and the
test server runs, out here."""

import os
import re
import shutil
from pathlib import Path

from conftest import SMS_NUMBER, TOOL, run_tool
from support.online import ADDRESS, CHECKSUM, HOST, SOLUTION, YES, expected_request, reply
from support.servers import Answer, HttpsServer
from test_qr_code import (answers_for, modules_from_drawing, render_png, split_block,
                          zbar_decode, zxing_decode)

# The fixtures pki and start.
pytest_plugins = ["support.online"]

SYSTEM = Path(os.environ.get("CHECKSUM_SUBMIT_CHROOT", "/"))
CHROOT = shutil.which("chroot")
OK = "OK! Odpowiedź serwera: ".encode()


def run_in_system(answers, env=None):
    """Runs the tool in the system on SOLUTION, saved there as /tmp/rozw.cpp."""
    (SYSTEM / "tmp" / "rozw.cpp").write_bytes(SOLUTION)
    inside = "/" + str(Path(TOOL).relative_to(SYSTEM))
    return run_tool(["/tmp/rozw.cpp"], answers=answers, env=env,
                    prefix=[CHROOT, str(SYSTEM)], executable=inside)


def test_checksum_code_and_declaration_through_a_pipe(tmp_path):
    run = run_in_system(answers_for(None))
    assert run.status == 0, run.err
    assert run.stderr == b""
    head = f"/tmp/rozw.cpp: {CHECKSUM}\n"
    assert head in run.out, run.out
    code, contents = split_block(run.out.split(head, 1)[1])

    match = re.fullmatch(r"smsto:(\+\d{11}):zglaszam [0-9a-f]+ plik ([0-9a-f]{64})", contents)
    assert match, contents
    assert match[1] == SMS_NUMBER
    assert match[2] == CHECKSUM
    png = tmp_path / "code.png"
    render_png(modules_from_drawing(code), png)
    assert zbar_decode(png) == contents
    assert zxing_decode(png) == (contents, "L")


def test_submission_through_the_systems_libcurl(pki, start):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    # The system's own name look-up finds the test host; its only trusted root is the test CA.
    (SYSTEM / "etc" / "hosts").write_text(f"127.0.0.1 localhost {HOST}\n")
    shutil.copyfile(pki.ca_file, SYSTEM / "tmp" / "ca.pem")
    run = run_in_system(YES, env={"SSL_CERT_FILE": "/tmp/ca.pem"})
    assert reply(run) == OK + b"ok\n"
    assert [r.raw for r in server.requests] == [expected_request()]
