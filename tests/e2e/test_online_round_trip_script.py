"""scripts/https-round-trip.py, the real HTTPS round trip that the macOS workflow runs with
Apple's libcurl, run here with the Linux build and each Debian flavour of libcurl: its
server, its certificates and its expected texts hold against a libcurl that is known."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import CHECKSUM_URL, TOOL, base_env
from support.libcurl import hidden_for
from support.online import HOST
from support.resolver import private_resolver_prefix

SCRIPT = Path(__file__).parents[2] / "scripts" / "https-round-trip.py"
DEBIAN_ROOTS = "/etc/ssl/certs/ca-certificates.crt"


@pytest.mark.parametrize("flavour", ["openssl", "gnutls"])
def test_round_trip_script_passes_with_the_linux_build(tmp_path, flavour):
    # Debian's default roots, which both flavours read, covered for the tool by a copy that
    # the script appends its CA to.
    system_roots = tmp_path / "ca-certificates.crt"
    shutil.copyfile(DEBIAN_ROOTS, system_roots)
    prefix = private_resolver_prefix(tmp_path / "resolver", {HOST: "127.0.0.1"},
                                     hidden_for(flavour), covered={DEBIAN_ROOTS: system_roots})
    run = subprocess.run([sys.executable, str(SCRIPT), "--url", CHECKSUM_URL, "--tls-library",
                          flavour, "--system-roots", str(system_roots), "--"] + prefix + [TOOL],
                         env=base_env(), capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.count("ok: ") == 6 and "FAILED" not in run.stdout, run.stdout
    assert run.stdout.count("OK! Odpowiedź serwera: przyjęto TLSv1.3 http/1.1\n") == 4
    assert run.stdout.count("OK! Odpowiedź serwera: przyjęto TLSv1.2 http/1.1\n") == 1
    assert system_roots.read_bytes() == Path(DEBIAN_ROOTS).read_bytes()


def test_round_trip_script_fails_on_a_refusal_in_other_words(tmp_path):
    # The TLS 1.1 case takes the TLS library's own words only: GnuTLS's text is not
    # OpenSSL's.
    prefix = private_resolver_prefix(tmp_path / "resolver", {HOST: "127.0.0.1"},
                                     hidden_for("gnutls"))
    run = subprocess.run([sys.executable, str(SCRIPT), "--url", CHECKSUM_URL, "--tls-library",
                          "openssl", "--"] + prefix + [TOOL], env=base_env(),
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 1, run.stdout + run.stderr
    assert run.stdout.count("ok: ") == 4, run.stdout
    assert "FAILED: a server of TLS 1.1 only: refused before any request" in run.stdout
