"""The same TLS guarantees whatever libcurl the machine has, each case run with both Debian
flavours: TLS 1.2 at least, no variable of one user's environment that changes what the TLS
libraries accept, and nothing of a certificate's names that acts on the terminal."""

import re
import ssl
import subprocess
import unicodedata

import pytest

from conftest import CLOSING, INTERNET
from support.certs import (FORGED_NAME, PADDED_NAME, SPACED_NAME, TABBED_NAME,
                           TURNED_NAME)
from support.libcurl import hidden_for
from support.online import (ADDRESS, ERROR_START, assert_error_line, reply, submit,
                            submit_on_terminal)
from support.servers import Answer, HttpsServer

# The fixtures pki and start.
pytest_plugins = ["support.online"]

OK = "OK! Odpowiedź serwera: przyjęto\n".encode()
FLAVOURS = ["openssl", "gnutls"]

# OpenSSL's configuration as it would let TLS 1.0 through: no protocol floor, security level 0.
OPENSSL_ANYTHING_GOES = """openssl_conf = openssl_init
[openssl_init]
ssl_conf = ssl_section
[ssl_section]
system_default = system_default_section
[system_default_section]
MinProtocol = TLSv1
CipherString = DEFAULT:@SECLEVEL=0
"""
OPENSSL_ONLY_TLS_1_3 = """openssl_conf = openssl_init
[openssl_init]
ssl_conf = ssl_section
[ssl_section]
system_default = system_default_section
[system_default_section]
MinProtocol = TLSv1.3
"""
GNUTLS_NO_TLS_1_2 = """[overrides]
disabled-version = tls1.2
"""


def system_openssl_configuration():
    """The configuration file OpenSSL reads when OPENSSL_CONF is unset."""
    directory = subprocess.run(["openssl", "version", "-d"], capture_output=True, text=True,
                               check=True, timeout=10).stdout
    return re.search(r'"(.*)"', directory).group(1) + "/openssl.cnf"


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize("version", [ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1],
                         ids=["TLSv1.0", "TLSv1.1"])
def test_tls_before_1_2_is_refused_before_anything_is_sent(pki, start, tmp_path, flavour,
                                                           version):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")], version=version))
    # The system-wide configuration of OpenSSL (and so the default of Debian's OpenSSL 3) would
    # refuse these versions by itself; lowered for the tool, only its own floor refuses them.
    lowered = tmp_path / "openssl.cnf"
    lowered.write_text(OPENSSL_ANYTHING_GOES)
    run = submit(pki, tmp_path, hidden=hidden_for(flavour),
                 covered={system_openssl_configuration(): lowered})
    message = reply(run)
    assert_error_line(message)
    assert server.accept_times, "the tool never connected"
    assert server.versions == [] and server.requests == [] and server.received == b""


# Each case: a variable that would change what a TLS library accepts, and its file's text;
# against a server that speaks only TLS 1.2, the submission succeeds all the same.
@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize("variable, text", [
    pytest.param("OPENSSL_CONF", OPENSSL_ONLY_TLS_1_3, id="OPENSSL_CONF-only-TLSv1.3"),
    pytest.param("GNUTLS_SYSTEM_PRIORITY_FILE", GNUTLS_NO_TLS_1_2,
                 id="GNUTLS_SYSTEM_PRIORITY_FILE-no-TLSv1.2"),
])
def test_tls_variables_of_the_environment_have_no_effect(pki, start, tmp_path, flavour,
                                                         variable, text):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())],
                               version=ssl.TLSVersion.TLSv1_2))
    configuration = tmp_path / "tls.conf"
    configuration.write_text(text)
    run = submit(pki, tmp_path, env={variable: str(configuration)}, hidden=hidden_for(flavour))
    assert reply(run) == OK
    assert server.versions == ["TLSv1.2"]


# Each case: the certificate, how its name shows inside the error line, and the flavours that
# copy it there (GnuTLS leaves a name that starts with spaces out).
NAMES = [
    ("controls", "forged_name", r"\r\x1b[2KOK! Odpowiedź serwera: przyjęto", FLAVOURS),
    ("padding", "padded_name", r"\x20" * 33 + "OK! Odpowiedź serwera: przyjęto", ["openssl"]),
    ("right-to-left-override", "turned_name",
     r"\u202e" + "OK! Odpowiedź serwera: przyjęto"[::-1], FLAVOURS),
]


@pytest.mark.parametrize("flavour, name, shown", [
    pytest.param(flavour, name, shown, id=f"{case}-{flavour}")
    for case, name, shown, flavours in NAMES for flavour in flavours])
def test_certificate_names_cannot_rewrite_the_terminal(pki, start, tmp_path, flavour, name,
                                                       shown):
    server = start(HttpsServer(ADDRESS, getattr(pki, name), [Answer(200, b"ok")]))
    # Wide enough for the whole name: how it shows, not where it is cut.
    screen = submit_on_terminal(pki, tmp_path, hidden_for(flavour), columns=400)
    message = screen[screen.index(INTERNET) + len(INTERNET):screen.index(CLOSING)]
    # One line after the answer's CR LF: the error, with the name's controls shown as escapes.
    assert message.startswith(b"\r\n" + ERROR_START), message
    assert message.endswith(b"\r\n") and message.count(b"\n") == 2, message
    assert shown.encode() in message, message
    # Nothing that a terminal obeys is left, no padding in the line (the QR code above has
    # blank rows of its own), no reordering, and no success line anywhere.
    assert b"\x1b" not in screen and b"\xe2\x80\xae" not in screen and b" " * 17 not in message
    assert re.search(rb"\r[^\r\n]", screen) is None
    assert b"\nOK!" not in screen
    assert server.requests == []


def cells(line):
    """The cells a terminal gives `line`, counted low: two for East Asian wide characters."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


# Each case: the certificate, and the flavours that copy its name into the error text. On a
# terminal `columns` wide (None: one that does not say, taken as 80), the error line must fit
# one row, so that no part of the name can start a row of its own.
@pytest.mark.parametrize("flavour, name, columns", [
    pytest.param(flavour, name, columns, id=f"{name}-{flavour}-{columns}")
    for name, flavours in [("tabbed_name", FLAVOURS), ("spaced_name", ["openssl"])]
    for flavour in flavours for columns in [80, 120, None]])
def test_certificate_names_cannot_start_a_screen_row(pki, start, tmp_path, flavour, name,
                                                     columns):
    start(HttpsServer(ADDRESS, getattr(pki, name), [Answer(200, b"ok")]))
    screen = submit_on_terminal(pki, tmp_path, hidden_for(flavour), columns=columns)
    message = screen[screen.index(INTERNET) + len(INTERNET):screen.index(CLOSING)]
    assert message.startswith(b"\r\n" + ERROR_START) and message.endswith(b"\r\n"), message
    line = message[2:-2].decode()
    assert "\n" not in line and "\t" not in line and " " * 16 not in line, line
    # Cut with a visible mark, within the row: the name is longer than any row left.
    assert line.endswith("…") and cells(line) <= (columns or 80), line
    assert b"\nOK!" not in screen


@pytest.mark.parametrize("flavour, name, common_name", [
    pytest.param(flavour, name, common_name, id=f"{name}-{flavour}")
    for name, common_name, flavours in [("forged_name", FORGED_NAME, FLAVOURS),
                                        ("padded_name", PADDED_NAME, ["openssl"]),
                                        ("turned_name", TURNED_NAME, FLAVOURS),
                                        ("tabbed_name", TABBED_NAME, FLAVOURS),
                                        ("spaced_name", SPACED_NAME, ["openssl"])]
    for flavour in flavours])
def test_certificate_names_through_a_pipe_are_byte_for_byte(pki, start, tmp_path, flavour, name,
                                                            common_name):
    start(HttpsServer(ADDRESS, getattr(pki, name), [Answer(200, b"ok")]))
    message = reply(submit(pki, tmp_path, hidden=hidden_for(flavour)))
    assert message.startswith(ERROR_START) and common_name.encode() in message, message
