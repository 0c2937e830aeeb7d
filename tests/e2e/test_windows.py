"""The Windows build (checksum-submit.exe) run under Wine as a contestant runs it through
pipes: the dialogue, the bytes of the checksum line, a Polish file name, the QR code read
by real decoders, and the submission over Schannel to local servers trusting the test CA.

Run when CHECKSUM_SUBMIT_WINE names scripts/wine-run.sh and CHECKSUM_SUBMIT_BIN the .exe."""

import hashlib
import os
import re
import shutil
import ssl
import subprocess
import tempfile
from pathlib import Path

import pytest
import yaml

from conftest import (CLOSING, CONFIRMATION, INTERNET, SMS_NUMBER, TOOL, base_env,
                      run_on_terminal, run_tool)
from support.connect_proxy import ConnectProxy
from support.online import ADDRESS, CHECKSUM, HOST, PORT, SOLUTION
from support.resolver import private_resolver_prefix
from support.servers import Answer, HttpsServer
from support.workflows import check_step_commands
from test_qr_code import modules_from_drawing, render_png, split_block, zbar_decode, zxing_decode

# The fixtures pki and start.
pytest_plugins = ["support.online"]

WINE = os.environ.get("CHECKSUM_SUBMIT_WINE", "")
ROOT = Path(__file__).resolve().parents[2]

WINESERVER = "/usr/lib/wine/wineserver"
# Where Wine's Schannel takes its trusted roots from.
SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt"
OK = "OK! Odpowiedź serwera: przyjęto\n".encode()
ERROR_START = 'Wystąpił błąd: Post "'.encode()
# Yes to the contest, then the answers to the Internet question and the closing prompt.
SEND = [b"t\n", b"t\n", b"\n"]
KEEP = [b"t\n", b"n\n", b"\n"]


@pytest.fixture(scope="session")
def wine_prefix(tmp_path_factory):
    """A Wine prefix of the session's own with its server started here, so that the sockets
    it makes for the tool are in this test run's network namespace. Linked from the prefix
    that wine-run.sh uses (WINEPREFIX, or the one it keeps, made on first use), which takes a
    minute to make and is large."""
    if not WINE:
        pytest.skip("the Windows build's tests, run under Wine (CHECKSUM_SUBMIT_WINE)")
    subprocess.run([WINE, "--version"], check=True, capture_output=True, timeout=300)
    template = Path(os.environ.get("WINEPREFIX")
                    or Path(tempfile.gettempdir()) / f"checksum-submit-wine-{os.getuid()}")
    prefix = tmp_path_factory.mktemp("wine") / "prefix"
    subprocess.run(["cp", "-al", str(template), str(prefix)], check=True, timeout=120)
    env = {**os.environ, "WINEPREFIX": str(prefix), "WINEDEBUG": "-all"}
    subprocess.run([WINESERVER, "-p"], check=True, env=env, timeout=60)
    yield prefix
    subprocess.run([WINESERVER, "-k"], env=env, timeout=60)
    shutil.rmtree(prefix, ignore_errors=True)


def run_exe(wine_prefix, args, answers, prefix=(), env=None, timeout=60, cwd=None):
    return run_tool(args, answers=answers, prefix=list(prefix) + [WINE], argv0=TOOL,
                    env={"WINEPREFIX": str(wine_prefix), **(env or {})}, timeout=timeout,
                    cwd=cwd)


def dialogue(path, checksum, after_checksum, internet_answer_lines=b""):
    """The whole output of a run through pipes that answers yes, then no."""
    return (CONFIRMATION + b"\n" + f"{path}: {checksum}\n".encode() + after_checksum + INTERNET
            + b"\n" + internet_answer_lines + CLOSING + b"\n")


def test_dialogue_through_pipes_is_the_same_bytes_as_on_linux(wine_prefix, tmp_path):
    # CR LF line ends and a Ctrl-Z: read as text, the C runtime would drop both.
    content = b"#include <cstdio>\r\nint main() { return 0; }\r\n\x1a\r\ntail\r\n"
    path = tmp_path / "rozwiązanie_żółw.cpp"
    path.write_bytes(content)
    run = run_exe(wine_prefix, [str(path)], KEEP)
    assert run.status == 0 and run.stderr == b"", run.err
    checksum = hashlib.sha256(content).hexdigest()
    sha256sum = subprocess.run(["sha256sum", str(path)], capture_output=True, check=True,
                               timeout=10).stdout.split()[0].decode()
    assert checksum == sha256sum
    head = CONFIRMATION + b"\n" + f"{path}: {checksum}\n".encode()
    assert run.stdout.startswith(head), run.stdout[:400]
    # No CR anywhere: redirected output is the bytes Linux writes.
    assert b"\r" not in run.stdout
    code, contents = split_block(run.out[len(head.decode()):])
    assert contents.startswith(f"smsto:{SMS_NUMBER}:zglaszam ")
    assert contents.endswith(f" plik {checksum}")
    png = tmp_path / "code.png"
    render_png(modules_from_drawing(code), png)
    assert zbar_decode(png) == contents
    assert zxing_decode(png) == (contents, "L")
    block = "\n".join(code).encode() + b"\n\n" + contents.encode() + b"\n"
    assert run.stdout == dialogue(path, checksum, block)


def symbolic_link(folder, name, target):
    (folder / name).symlink_to(target)
    return folder / name


def file_in(folder, name, size=1):
    (folder / name).write_bytes(bytes(size))
    return folder / name


STAT = "Błąd odczytu rozmiaru pliku: stat {}: "


# Each case: the path a test folder gives, and Linux's words for it.
@pytest.mark.parametrize("make, operation", [
    (lambda folder: folder / "brak.cpp", STAT + "no such file or directory"),
    (lambda folder: folder, "Błąd odczytu pliku: read {}: is a directory"),
    (lambda folder: symbolic_link(folder, "link", "brak.cpp"), STAT + "no such file or directory"),
    (lambda folder: symbolic_link(folder, "a", symbolic_link(folder, "b", folder / "a")),
     STAT + "too many levels of symbolic links"),
    (lambda folder: file_in(folder, "plik") / "x.cpp", STAT + "not a directory"),
    (lambda folder: folder / ("a" * 256), STAT + "file name too long"),
    (lambda folder: symbolic_link(folder, "link", file_in(folder, "duzy", 300000)),
     "Przekroczono dozwolony rozmiar pliku: 300000/200000 bajtów (150.00%)"),
], ids=["missing", "folder", "dangling-link", "link-loop", "through-a-file", "long-name",
        "link-to-a-large-file"])
def test_file_failures_keep_their_form(wine_prefix, tmp_path, make, operation):
    path = make(tmp_path)
    run = run_exe(wine_prefix, [str(path)], [b"t\n", b"\n"])
    assert run.stdout == (CONFIRMATION + b"\n" + f"{path}: ".encode()
                          + operation.format(path).encode() + b"\n" + CLOSING + b"\n")


def test_paths_past_260_characters_are_read(wine_prefix, tmp_path):
    # Windows lets such paths through only to a program whose manifest says it takes them.
    manifest = re.search(rb"<longPathAware[^>]*>true</longPathAware>", Path(TOOL).read_bytes())
    assert manifest is not None
    folder = tmp_path
    while len(str(folder)) < 300:
        folder = folder / ("katalog_" + "ż" * 40)
    folder.mkdir(parents=True)
    path = file_in(folder, "rozw.cpp", 3)
    run = run_exe(wine_prefix, [str(path)], KEEP)
    assert f"{path}: {hashlib.sha256(bytes(3)).hexdigest()}\n".encode() in run.stdout


def test_rest_of_a_long_console_line_answers_no_question(wine_prefix, tmp_path):
    # Wine gives the tool a console of its own on a terminal. Longer than one console read,
    # the first answer's rest must not answer the Internet question, yes with its "y"s.
    path = file_in(tmp_path, "rozw.cpp")
    screen = run_on_terminal([WINE, TOOL, str(path)], b"t" + b"y" * 3000 + b"\rn\r\r",
                             base_env({"WINEPREFIX": str(wine_prefix), "TERM": "xterm"}),
                             timeout=60, columns=80, typed_after=b"ZPX.",
                             keep_carriage_returns=True)
    assert CLOSING in screen
    assert b"Wyst" not in screen and "Odpowiedź serwera".encode() not in screen
    # The typed "n" is the answer the Internet question echoes.
    assert re.search(rb"Internet\? \[t/N\] >(\x1b\[[0-9;?]*[A-Za-z])*n\r", screen), screen[-600:]


def submit(wine_prefix, pki, tmp_path, env=None, names=None):
    """The tool run on SOLUTION answering yes to sending, with HOST resolved to 127.0.0.1
    and the test CA as the only root Wine's Schannel trusts."""
    solution = tmp_path / "rozw.cpp"
    solution.write_bytes(SOLUTION)
    names = {HOST: "127.0.0.1"} if names is None else names
    resolver = private_resolver_prefix(tmp_path / "resolver", names,
                                       covered={SYSTEM_ROOTS: pki.ca_file})
    run = run_exe(wine_prefix, [str(solution)], SEND, prefix=resolver, env=env)
    # Wine's Schannel, on GnuTLS, writes GnuTLS's own failures to standard error.
    wine_lines = [line for line in run.err.splitlines() if not line.startswith("GnuTLS error:")]
    assert run.status == 0 and wine_lines == [], run.err
    assert f"{solution}: {CHECKSUM}\n".encode() in run.stdout
    return run.stdout.split(INTERNET + b"\n", 1)[1]


def test_redirect_chain_ends_at_the_final_answer(wine_prefix, pki, start, tmp_path):
    url = f"https://{HOST}:{PORT}"
    server = start(HttpsServer(ADDRESS, pki.server, [
        Answer(307, b"", headers=(("Location", f"{url}/a"),)),
        Answer(302, b"", headers=(("Location", "/b"),)),
        Answer(200, "przyjęto".encode()),
    ]))
    assert submit(wine_prefix, pki, tmp_path) == OK + CLOSING + b"\n"
    assert [(r.method, r.target) for r in server.requests] == [
        ("POST", "/api/v1/checksum"), ("POST", "/a"), ("GET", "/b")]


def test_submission_through_a_proxy(wine_prefix, pki, start, tmp_path):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    proxy = start(ConnectProxy(("127.0.0.1", 0), {HOST: "127.0.0.1"}))
    env = {"HTTPS_PROXY": f"http://127.0.0.1:{proxy.port}"}
    # The name is known to the proxy only.
    assert submit(wine_prefix, pki, tmp_path, env=env, names={}) == OK + CLOSING + b"\n"
    assert proxy.tunnels == [f"{HOST}:{PORT}"]
    assert len(server.requests) == 1


# The tool's roots on Windows are the system's, which Wine's Schannel does not check a chain
# or a host name against (Windows' does; scripts/windows-checks.py shows it on a real
# Windows): of the servers to refuse, Wine shows the protocol floor.
def test_refused_servers_get_nothing(wine_prefix, pki, start, tmp_path):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")],
                               version=ssl.TLSVersion.TLSv1_1))
    reply = submit(wine_prefix, pki, tmp_path)
    assert reply.startswith(ERROR_START) and reply.endswith(b"\n" + CLOSING + b"\n"), reply
    assert reply.count(b"\n") == 2, reply
    assert server.requests == [] and server.received == b""


def test_roots_are_the_systems_whatever_ssl_cert_file_says(wine_prefix, pki, start, tmp_path):
    # A file of roots that trusts none of the server's chain: read, it would refuse it.
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    env = {"SSL_CERT_FILE": str(pki.untrusted.cert)}
    assert submit(wine_prefix, pki, tmp_path, env=env) == OK + CLOSING + b"\n"


def test_workflow_commands_pass_shellcheck_and_name_existing_scripts(tmp_path):
    workflow = yaml.safe_load((ROOT / ".github" / "workflows" / "windows.yml").read_text())
    assert workflow["jobs"]["windows"]["runs-on"] == "windows-2025"
    check_step_commands(workflow, tmp_path)
