"""scripts/https-round-trip.py, the real HTTPS round trip that the macOS workflow runs with
Apple's libcurl, run here with the Linux build and each Debian flavour of libcurl: its
server, its certificates and its expected texts hold against a libcurl that is known."""

import subprocess
import sys
from pathlib import Path

import pytest

from conftest import CHECKSUM_URL, TOOL, base_env
from support.libcurl import hidden_for
from support.online import HOST
from support.resolver import private_resolver_prefix

SCRIPT = Path(__file__).parents[2] / "scripts" / "https-round-trip.py"


@pytest.mark.parametrize("flavour", ["openssl", "gnutls"])
def test_round_trip_script_passes_with_the_linux_build(tmp_path, flavour):
    prefix = private_resolver_prefix(tmp_path / "resolver", {HOST: "127.0.0.1"},
                                     hidden_for(flavour))
    run = subprocess.run([sys.executable, str(SCRIPT), "--url", CHECKSUM_URL, "--"]
                         + prefix + [TOOL], env=base_env(), capture_output=True, text=True,
                         timeout=240)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.count("ok: ") == 4 and "FAILED" not in run.stdout, run.stdout
    assert run.stdout.count("OK! Odpowiedź serwera: przyjęto TLSv1.3 http/1.1\n") == 3
