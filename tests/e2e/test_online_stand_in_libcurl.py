"""What the tool makes of Apple's libcurl, told by a stand-in: a small library of the tests'
own (support/stand_in_libcurl.cpp) that reports Apple's releases and TLS backends and
forwards every call to Debian's OpenSSL flavour, so that the exchange itself is real. The
dynamic loader finds it through LD_LIBRARY_PATH before the system's libcurl.so.4."""

import shutil
import subprocess
from pathlib import Path

import pytest

from support.libcurl import OPENSSL_NAME, loader_path
from support.online import ADDRESS, ERROR_START, reply, submit
from support.servers import Answer, HttpsServer

# The fixtures pki and start.
pytest_plugins = ["support.online"]

OK = "OK! Odpowiedź serwera: przyjęto\n".encode()
SOURCE = Path(__file__).parent / "support" / "stand_in_libcurl.cpp"


@pytest.fixture(scope="session")
def stand_in(tmp_path_factory):
    """The folder that holds the stand-in under the name the tool loads."""
    folder = tmp_path_factory.mktemp("stand-in")
    compiler = shutil.which("c++") or shutil.which("g++")
    subprocess.run([compiler, "-std=c++17", "-shared", "-fPIC", "-O1", "-Wall", "-Wextra",
                    "-Werror", "-Wl,-soname," + OPENSSL_NAME, "-o", str(folder / OPENSSL_NAME),
                    str(SOURCE), "-ldl"], check=True, capture_output=True, timeout=120)
    return folder


def submit_through(stand_in, pki, tmp_path, mode, env=None):
    """Submits with the stand-in in `mode`; returns the message and the stand-in's report."""
    report = tmp_path / "report"
    run = submit(pki, tmp_path, hidden=[], env={
        "LD_LIBRARY_PATH": str(stand_in),
        "STAND_IN_LIBCURL_MODE": mode,
        "STAND_IN_LIBCURL_REAL": loader_path(OPENSSL_NAME),
        "STAND_IN_LIBCURL_REPORT": str(report),
        **(env or {})})
    return reply(run), report.read_text().splitlines() if report.exists() else []


# Each case: Apple's release, the environment, and the stand-in's report. Whatever
# CURL_SSL_BACKEND names, LibreSSL is pinned before libcurl starts; its folder of roots
# (SSL_CERT_DIR, here one without the test CA) is taken.
@pytest.mark.parametrize("mode, env", [
    pytest.param("macos-11", {}, id="macOS-11-curl-7.64.1"),
    pytest.param("macos-15", {}, id="macOS-15-curl-8.7.1"),
    pytest.param("macos-15", {"CURL_SSL_BACKEND": "secure-transport"},
                 id="CURL_SSL_BACKEND-secure-transport"),
])
def test_libressl_is_pinned_on_apples_libcurl(stand_in, pki, start, tmp_path, mode, env):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    folder = tmp_path / "no-roots"
    folder.mkdir()
    message, report = submit_through(stand_in, pki, tmp_path, mode,
                                     {"SSL_CERT_DIR": str(folder), **env})
    assert message == OK
    assert report == ["pinned openssl", "initialised openssl"]
    assert len(server.requests) == 1


def test_folder_of_roots_skipped_where_the_backend_has_none(stand_in, pki, start, tmp_path):
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    folder = tmp_path / "roots"
    folder.mkdir()
    message, report = submit_through(stand_in, pki, tmp_path, "secure-transport-only",
                                     {"SSL_CERT_DIR": str(folder)})
    # Roots from SSL_CERT_FILE; the folder was never handed to libcurl, so nothing refused it.
    assert message == OK
    assert report == ["pinned secure-transport", "initialised secure-transport"]


def test_too_old_release_says_so(stand_in, pki, start, tmp_path):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    message, report = submit_through(stand_in, pki, tmp_path, "too-old")
    assert message == ERROR_START + b"libcurl 7.60.0 is too old, 7.61.0 or newer is needed\n"
    assert report == []
    assert server.accept_times == []
