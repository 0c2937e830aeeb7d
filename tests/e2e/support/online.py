"""What the online submission tests share: the address under test, the expected request,
the test CA, and the tool's run with a private resolver."""

import hashlib
import socket
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from conftest import CHECKSUM_URL, CLOSING, INTERNET, TOOL, base_env, run_on_terminal, run_tool
from support.certs import make_pki
from support.libcurl import FLAVOUR, hidden_for
from support.resolver import private_resolver_prefix

_url = urlsplit(CHECKSUM_URL)
HOST = _url.hostname
PORT = _url.port or 443
PATH = _url.path
# Where the test servers listen: the tool reaches them under HOST through its hosts file
# or through the test proxy.
ADDRESS = ("127.0.0.1", PORT)
AUTHORITY = f"{HOST}:{PORT}" if _url.port else HOST
# An internationalised name of the same server, and its ASCII form on the wire.
IDN_HOST = "zażółć.zpx.test"
IDN_ASCII = IDN_HOST.encode("idna").decode()

SOLUTION = b"#include <cstdio>\nint main() { std::puts(\"42\"); }\n"
CHECKSUM = hashlib.sha256(SOLUTION).hexdigest()
BODY = b"sha256=" + CHECKSUM.encode()
USER_AGENT = "checksum-submit/1.0.0"
FORM = "application/x-www-form-urlencoded"

YES = [b"t\n", b"t\n", b"\n"]
ERROR_START = f'Wystąpił błąd: Post "{CHECKSUM_URL}": '.encode()

# The sanitizer build starts slower; the limits themselves must hold all the same.
SANITIZED = bool(TOOL) and b"__asan_init" in Path(TOOL).read_bytes()


def expected_request(method="POST", target=PATH, referer=None, authority=AUTHORITY):
    """The bytes an HTTP/1.1 server must receive for one request of the submission.

    A POST carries the form; a GET (after 301, 302 or 303) has no body and no length, but
    keeps the form's Content-Type. Referer comes with every follow-up request.
    """
    lines = [f"{method} {target} HTTP/1.1", f"Host: {authority}", f"User-Agent: {USER_AGENT}"]
    if method == "POST":
        lines.append(f"Content-Length: {len(BODY)}")
    lines.append(f"Content-Type: {FORM}")
    if referer is not None:
        lines.append(f"Referer: {referer}")
    lines.append("Accept-Encoding: gzip")
    head = ("\r\n".join(lines) + "\r\n\r\n").encode()
    return head + (BODY if method == "POST" else b"")


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    return make_pki(tmp_path_factory.mktemp("pki"), HOST, [IDN_ASCII])


def submit(pki, directory, env=None, names=None, answers=YES, timeout=20, hidden=None,
           on_question=None, wrapper=(), covered=None):
    """Runs the tool on SOLUTION and answers yes to sending it.

    `names` is what the tool's hosts file maps (by default HOST and IDN_ASCII to 127.0.0.1);
    any other name fails to resolve at once, on the machine. The test CA is the only trusted
    root.
    `hidden` are the files the tool can't load, by default those that leave it the libcurl
    flavour of this test run. `wrapper` is a command the tool runs under, such as prlimit
    with its limits. `covered` maps files of the system to the files that cover them for
    the tool (see private_resolver_prefix).
    """
    directory = Path(directory)
    solution = directory / "rozwiązanie.cpp"
    solution.write_bytes(SOLUTION)
    names = {HOST: "127.0.0.1", IDN_ASCII: "127.0.0.1"} if names is None else names
    hidden = hidden_for(FLAVOUR) if hidden is None else hidden
    prefix = private_resolver_prefix(directory / "resolver", names, hidden,
                                     covered) + list(wrapper)
    return run_tool([str(solution)], answers=answers, prefix=prefix, timeout=timeout,
                    env={"SSL_CERT_FILE": str(pki.ca_file), **(env or {})},
                    on_question=on_question)


def submit_on_terminal(pki, directory, hidden=None, columns=None):
    """Runs the tool as submit() does, but with a pseudo-terminal for its standard input and
    output that turns each line feed into CR LF and, with `columns`, says it is that wide;
    the three answers are typed ahead, one line for each question. Returns what the terminal
    received."""
    directory = Path(directory)
    solution = directory / "rozwiązanie.cpp"
    solution.write_bytes(SOLUTION)
    hidden = hidden_for(FLAVOUR) if hidden is None else hidden
    prefix = private_resolver_prefix(directory / "resolver", {HOST: "127.0.0.1"}, hidden)
    return run_on_terminal(prefix + [TOOL, str(solution)], b"t\nt\n\n",
                           base_env({"SSL_CERT_FILE": str(pki.ca_file)}),
                           translate_newlines=True, columns=columns)


def reply(run):
    """What the tool printed between the answer to the Internet question and the closing
    prompt: the one message of the submission."""
    assert run.status == 0, run.out + run.err
    assert run.stderr == b""
    start = run.stdout.find(INTERNET + b"\n")
    end = run.stdout.find(CLOSING)
    assert 0 <= start and start < end, run.out
    return run.stdout[start + len(INTERNET) + 1:end]


def assert_error_line(message, address=CHECKSUM_URL):
    """A client's own error text: one line naming the address of the failed request."""
    start = f'Wystąpił błąd: Post "{address}": '.encode()
    assert message.startswith(start), message
    assert len(message) > len(start) + 1 and message.count(b"\n") == 1, message
    assert message.endswith(b"\n"), message


def closed_port_socket():
    """A loopback socket on a port the kernel hands out, bound and never listened on: while
    it is open, a connection to its port is refused and no other socket can take the port."""
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    return held


@pytest.fixture
def closed_port():
    """A loopback port where nothing listens, for the test's life (closed_port_socket)."""
    with closed_port_socket() as held:
        yield held.getsockname()[1]
