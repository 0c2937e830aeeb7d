"""libcurl is loaded only to send: before that no network library is mapped, without it
everything but the sending works, and either Debian flavour of it sends."""

import os
import shutil
import subprocess

import pytest

from conftest import SMS_NUMBER
from support.libcurl import (GNUTLS_NAME, NETWORK_LIBRARIES, OPENSSL_NAME, hidden_for,
                             loader_path, mapped_objects)
from support.online import ADDRESS, CHECKSUM, ERROR_START, assert_error_line, reply, submit
from support.servers import Answer, HttpsServer

# The fixtures pki and start.
pytest_plugins = ["support.online"]

OK = "OK! Odpowiedź serwera: przyjęto\n".encode()
INTERNET_QUESTION = 1
CLOSING_QUESTION = 2


def network_objects(objects):
    return sorted(path for path in objects
                  if any(name in path.rpartition("/")[2] for name in NETWORK_LIBRARIES))


@pytest.mark.parametrize("flavour, loaded, absent", [
    pytest.param("openssl", OPENSSL_NAME, GNUTLS_NAME, id="openssl"),
    pytest.param("gnutls", GNUTLS_NAME, OPENSSL_NAME, id="gnutls"),
])
def test_libcurl_mapped_only_once_sending(pki, start, tmp_path, flavour, loaded, absent):
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    maps = {}

    def look(index, pid):
        maps[index] = mapped_objects(pid)

    run = submit(pki, tmp_path, hidden=hidden_for(flavour), on_question=look)
    assert reply(run) == OK
    assert network_objects(maps[INTERNET_QUESTION]) == []
    # The library stays loaded after sending, so the closing prompt shows which one it was.
    # By file name: inside a chroot the maps name files from the machine's own root.
    after = {os.path.basename(path) for path in maps[CLOSING_QUESTION]}
    assert os.path.basename(loader_path(loaded)) in after
    assert os.path.basename(loader_path(absent)) not in after


def test_without_libcurl_only_sending_fails(pki, start, tmp_path):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    hidden = [loader_path(OPENSSL_NAME), loader_path(GNUTLS_NAME)]
    run = submit(pki, tmp_path, hidden=hidden)
    message = reply(run)
    assert_error_line(message)
    assert message.startswith(ERROR_START + b"libcurl could not be loaded (")
    assert server.accept_times == []
    # The checksum, the QR code and the SMS declaration came out all the same.
    out = run.out
    assert f".cpp: {CHECKSUM}\n" in out
    assert "█" in out and "▀" in out
    assert f"\nsmsto:{SMS_NUMBER}:zglaszam " in out


@pytest.mark.parametrize("flavour", ["openssl", "gnutls"])
@pytest.mark.parametrize("roots", ["SSL_CERT_FILE", "SSL_CERT_DIR"])
def test_trusted_roots_from_the_environment_with_either_flavour(pki, start, tmp_path, flavour,
                                                                roots):
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    if roots == "SSL_CERT_FILE":
        env = {"SSL_CERT_FILE": str(pki.ca_file)}
    else:
        # A folder of roots named by their subject hash, as OpenSSL looks them up.
        folder = tmp_path / "roots"
        folder.mkdir()
        name = subprocess.run(["openssl", "x509", "-noout", "-subject_hash", "-in",
                               str(pki.ca_file)], capture_output=True, text=True, check=True,
                              timeout=30).stdout.strip()
        shutil.copy(pki.ca_file, folder / f"{name}.0")
        env = {"SSL_CERT_FILE": "", "SSL_CERT_DIR": str(folder)}
    assert reply(submit(pki, tmp_path, env=env, hidden=hidden_for(flavour))) == OK
