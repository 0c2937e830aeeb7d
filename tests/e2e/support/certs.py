"""A throw-away certificate authority and server certificates, made with the openssl command."""

import subprocess
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class KeyPair:
    cert: Path
    key: Path


@dataclass(frozen=True)
class TestPki:
    ca_file: Path  # what the tool trusts, through SSL_CERT_FILE
    server: KeyPair  # for the test host, its aliases, localhost and 127.0.0.1, by the CA
    other_host: KeyPair  # issued by the CA, but for another name only
    untrusted: KeyPair  # self-signed, for the test host
    # Issued by the CA without a subjectAltName, its common name FORGED_NAME: names that
    # libcurl copies into its error text when they don't match.
    forged_name: KeyPair
    # The same for PADDED_NAME and TURNED_NAME.
    padded_name: KeyPair
    turned_name: KeyPair
    # The same for TABBED_NAME and SPACED_NAME.
    tabbed_name: KeyPair
    spaced_name: KeyPair


# Common names that, printed raw on a terminal, draw a success: one erases its line; one
# pushes the success onto a row of its own with spaces (as many as a common name may hold);
# one reverses it with a right-to-left override.
FORGED_NAME = "\r\x1b[2KOK! Odpowiedź serwera: przyjęto"
PADDED_NAME = " " * 33 + "OK! Odpowiedź serwera: przyjęto"
TURNED_NAME = "\u202e" + "OK! Odpowiedź serwera: przyjęto"[::-1]
# Names that push the success to the start of a screen row without a long blank run, by
# the width a terminal gives tabs, or by short runs of spaces: a terminal wraps a line by
# cells, so any text long enough can be aligned to start a row.
TABBED_NAME = "\t\t." * 5 + "OK! Odpowiedź serwera: przyjęto"
SPACED_NAME = ("." + " " * 15) * 2 + "OK! Odpowiedź serwera: przyjęto"


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=30)


def _new_request(directory, name, subject, extensions):
    key = directory / f"{name}.key"
    csr = directory / f"{name}.csr"
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", str(key), "-utf8", "-subj", subject, "-out", str(csr))
    ext = directory / f"{name}.ext"
    ext.write_text(extensions)
    return key, csr, ext


def _leaf_extensions(names):
    san = ",".join(names)
    return (f"subjectAltName={san}\n"
            "basicConstraints=critical,CA:FALSE\n"
            "keyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\n")


def _issue(directory, name, names, ca, common_name=None):
    extensions = _leaf_extensions(names) if names else (
        "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n")
    key, csr, ext = _new_request(directory, name, f"/CN={common_name or name}", extensions)
    cert = directory / f"{name}.pem"
    _openssl("x509", "-req", "-in", str(csr), "-CA", str(ca.cert), "-CAkey", str(ca.key),
             "-CAcreateserial", "-days", "7", "-extfile", str(ext), "-out", str(cert))
    return KeyPair(cert, key)


def _self_signed(directory, name, subject, extensions):
    key, csr, ext = _new_request(directory, name, subject, extensions)
    cert = directory / f"{name}.pem"
    _openssl("x509", "-req", "-in", str(csr), "-key", str(key), "-days", "7",
             "-extfile", str(ext), "-out", str(cert))
    return KeyPair(cert, key)


def make_pki(directory, host, aliases=()):
    """Writes a CA and the certificates of TestPki into `directory` for the name `host`; the
    server's certificate holds the names `aliases` too."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    ca = _self_signed(directory, "ca", "/CN=checksum-submit test CA",
                      "basicConstraints=critical,CA:TRUE\n"
                      "keyUsage=critical,keyCertSign,cRLSign\n"
                      "subjectKeyIdentifier=hash\n")
    server = _issue(directory, "server", [f"DNS:{name}" for name in (host, *aliases)]
                    + ["DNS:localhost", "IP:127.0.0.1"], ca)
    other = _issue(directory, "other-host", ["DNS:other.zpx.test"], ca)
    untrusted = _self_signed(directory, "untrusted", f"/CN={host}",
                             _leaf_extensions([f"DNS:{host}", "DNS:localhost"]))
    forged = _issue(directory, "forged-name", [], ca, common_name=FORGED_NAME)
    padded = _issue(directory, "padded-name", [], ca, common_name=PADDED_NAME)
    turned = _issue(directory, "turned-name", [], ca, common_name=TURNED_NAME)
    tabbed = _issue(directory, "tabbed-name", [], ca, common_name=TABBED_NAME)
    spaced = _issue(directory, "spaced-name", [], ca, common_name=SPACED_NAME)
    return TestPki(ca.cert, server, other, untrusted, forged, padded, turned, tabbed, spaced)
