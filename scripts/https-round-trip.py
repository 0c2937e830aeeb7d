#!/usr/bin/env python3
"""A real HTTPS round trip of a built checksum-submit with the system's libcurl.

    scripts/https-round-trip.py --url CHECKSUM_URL --tls-library NAME
                                [--system-roots FILE] [--] TOOL_COMMAND...

CHECKSUM_URL must be the address the tool was built with, on a host name that resolves to
this machine (https://localhost:47443/api/v1/checksum, say). TOOL_COMMAND is the tool, or a
wrapper followed by the tool; the solution file is appended to it. NAME is the TLS library
of the libcurl the tool loads (libressl, openssl or gnutls), whose words the refusal of TLS
1.1 must be. A throwaway CA and a server certificate are made with the openssl command; a
local server on Python's ssl module answers each request with "przyjęto", the TLS version
and the ALPN protocol it agreed on. The tool runs on a pseudo-terminal with its three
answers typed ahead (yes, yes, Enter), once for each case below, and its line about the
submission must be the expected text. With --system-roots, FILE is the file of trusted roots
that the TLS library reads by default (/private/etc/ssl/cert.pem for Apple's LibreSSL): the
CA is appended to it for one more case, with no SSL_CERT_* variable set, and the file is
written back as it was afterwards. Only on a throwaway machine: while that case runs, the
machine trusts the CA. Needs only Python's standard library and the openssl command
(OpenSSL or LibreSSL). Exit status 0 when every case gave its text, 1 otherwise.
"""

import argparse
import fcntl
import os
import re
import select
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import warnings
from pathlib import Path
from urllib.parse import urlsplit

RUN_LIMIT = 60.0
ACCEPTED = "OK! Odpowiedź serwera: przyjęto {version} http/1.1"
# What each TLS library says when the server answers a hello for TLS 1.2 and 1.3 with the
# protocol_version alert, as libcurl (7.81 and newer) passes it on: OpenSSL and LibreSSL
# with their name and version, the error's code (library 0x14 or 0x0A, reason 1070) and,
# for LibreSSL, the function. Only the versions and LibreSSL's function are left open.
REFUSED = {
    "libressl": r"LibreSSL/[0-9.]+: error:14[0-9A-F]{3}42E:SSL routines:[A-Za-z0-9_()]+:"
                r"tlsv1 alert protocol version",
    "openssl": r"OpenSSL/3\.[0-9.]+: error:0A00042E:SSL routines::tlsv1 alert protocol version",
    "gnutls": r"gnutls_handshake\(\) failed: Error in protocol version",
}
ERROR_LINE = 'Wystąpił błąd: Post "{url}": {text}'
SUBMISSION_LINE = re.compile(r"^(OK! |Błąd! |Wystąpił błąd: ).*$", re.MULTILINE)

CA_CONFIG = """[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(folder, host):
    """A CA (ca.pem) and a certificate for `host`, localhost and the loopback addresses
    (server.pem, server.key), RSA and plain extensions, as OpenSSL and LibreSSL make them.
    Returns the CA's subject hash, its file name in a folder of roots."""
    (folder / "ca.cnf").write_text(CA_CONFIG)
    openssl("req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-config", "ca.cnf", "-extensions", "ca", "-subj", "/CN=checksum-submit round trip",
            "-keyout", "ca.key", "-out", "ca.pem", cwd=folder)
    names = sorted({f"DNS:{host}", "DNS:localhost", "IP:127.0.0.1", "IP:::1"})
    (folder / "server.ext").write_text(
        f"subjectAltName = {','.join(names)}\n"
        "basicConstraints = critical,CA:FALSE\n"
        "keyUsage = critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage = serverAuth\n")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-config", "ca.cnf",
            "-subj", f"/CN={host}", "-keyout", "server.key", "-out", "server.csr", cwd=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem",
            cwd=folder)
    hashed = subprocess.run(["openssl", "x509", "-noout", "-subject_hash", "-in", "ca.pem"],
                            cwd=folder, check=True, capture_output=True, text=True, timeout=60)
    return hashed.stdout.strip()


class Server:
    """HTTPS on `port` of 127.0.0.1 and ::1 (where there is one), HTTP/1.1 by ALPN; each
    request is answered 200 "przyjęto VERSION ALPN" and counted in `requests`."""

    def __init__(self, folder, port, version=None):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(folder / "server.pem", folder / "server.key")
        self.context.set_alpn_protocols(["http/1.1"])
        if version is not None:
            # Only this one version; those before 1.2 need OpenSSL's lowest security level.
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                self.context.minimum_version = self.context.maximum_version = version
        self.requests = 0
        self.listeners = [socket.create_server(("127.0.0.1", port))]
        try:
            self.listeners.append(socket.create_server(("::1", port),
                                                       family=socket.AF_INET6))
        except OSError:
            pass
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select(self.listeners, [], [], 0.1)
            for listener in ready:
                connection, _ = listener.accept()
                with connection:
                    self.answer(connection)

    def answer(self, connection):
        connection.settimeout(10)
        try:
            with self.context.wrap_socket(connection, server_side=True) as tls:
                received = b""
                while b"\r\n\r\n" not in received:
                    chunk = tls.recv(65536)
                    if not chunk:
                        return
                    received += chunk
                self.requests += 1
                body = f"przyjęto {tls.version()} {tls.selected_alpn_protocol()}".encode()
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n"
                            b"\r\n%s" % (len(body), body))
        except (OSError, ssl.SSLError):
            pass

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=5)
        for listener in self.listeners:
            listener.close()


def run_on_terminal(command, env):
    """Everything the tool writes to a pseudo-terminal, its answers typed ahead; the
    terminal neither echoes nor turns line feeds into CR LF."""
    control, terminal = os.openpty()
    # Wide enough that the tool never cuts the error line at the end of a screen row, so
    # that its whole text can be compared.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 400, 0, 0))
    attributes = termios.tcgetattr(terminal)
    attributes[1] &= ~termios.OPOST
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(terminal, termios.TCSANOW, attributes)
    process = subprocess.Popen(command, stdin=terminal, stdout=terminal, stderr=subprocess.PIPE,
                               env=env, start_new_session=True)
    os.close(terminal)
    os.write(control, b"t\nt\n\n")
    output = b""
    deadline = time.monotonic() + RUN_LIMIT
    try:
        while time.monotonic() < deadline:
            if not select.select([control], [], [], 0.2)[0]:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(control, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        process.wait(timeout=max(deadline - time.monotonic(), 1))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(control)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    return output.decode(errors="replace"), errors, process.returncode


class SystemRoots:
    """The CA appended to the system's file of trusted roots while the block runs; the file
    is written back byte for byte afterwards. Without a file, nothing happens."""

    def __init__(self, path, ca):
        self.path = Path(path) if path else None
        self.ca = ca
        self.before = None

    def __enter__(self):
        if self.path is not None:
            self.before = self.path.read_bytes()
            self.path.write_bytes(self.before + b"\n" + self.ca.read_bytes())

    def __exit__(self, *_):
        if self.path is not None:
            self.path.write_bytes(self.before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True)
    parser.add_argument("--tls-library", required=True, choices=sorted(REFUSED))
    parser.add_argument("--system-roots")
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    url = urlsplit(arguments.url)

    work = Path(tempfile.mkdtemp(prefix="https-round-trip-"))
    ca_hash = make_certificates(work, url.hostname)
    roots = work / "roots"
    roots.mkdir()
    (roots / f"{ca_hash}.0").write_bytes((work / "ca.pem").read_bytes())
    solution = work / "solution.cpp"
    solution.write_text("int main() {}\n")

    base = {name: value for name, value in os.environ.items()
            if not name.lower().endswith("_proxy") and not name.startswith("SSL_CERT_")
            and name != "CURL_SSL_BACKEND"}
    base.update({"TERM": "dumb", "LANG": "C.UTF-8"})
    ca_file = {"SSL_CERT_FILE": str(work / "ca.pem")}
    tls_1_3 = re.escape(ACCEPTED.format(version="TLSv1.3"))
    # Each case: what it shows, its environment, the TLS version the server is limited to,
    # whether a request is to arrive, and the whole line expected (a regular expression).
    cases = [
        ("roots from SSL_CERT_FILE", ca_file, None, True, tls_1_3),
        ("roots from the folder SSL_CERT_DIR alone", {"SSL_CERT_DIR": str(roots)}, None, True,
         tls_1_3),
        ("CURL_SSL_BACKEND=secure-transport: the pinned backend holds",
         {"SSL_CERT_DIR": str(roots), "CURL_SSL_BACKEND": "secure-transport"}, None, True,
         tls_1_3),
        ("a server of TLS 1.2 only: accepted", ca_file, ssl.TLSVersion.TLSv1_2, True,
         re.escape(ACCEPTED.format(version="TLSv1.2"))),
        ("a server of TLS 1.1 only: refused before any request", ca_file,
         ssl.TLSVersion.TLSv1_1, False,
         re.escape(ERROR_LINE.format(url=arguments.url, text="")) + REFUSED[arguments.tls_library]),
    ]
    if arguments.system_roots:
        cases.insert(0, (f"the system's roots ({arguments.system_roots}, the CA appended)", {},
                         None, True, tls_1_3))
    failed = 0
    for name, env, version, request, expected in cases:
        server = Server(work, url.port or 443, version)
        try:
            # The one case without variables is the system's roots.
            with SystemRoots(arguments.system_roots if not env else None, work / "ca.pem"):
                output, errors, status = run_on_terminal(arguments.command + [str(solution)],
                                                         {**base, **env})
        finally:
            server.stop()
        lines = SUBMISSION_LINE.findall(output)
        line = SUBMISSION_LINE.search(output)
        shown = line.group(0) if line else "(no line about the submission)"
        good = (status == 0 and errors == "" and len(lines) == 1
                and re.fullmatch(expected, shown) is not None
                and (server.requests > 0) == request)
        failed += not good
        print(f"{'ok' if good else 'FAILED'}: {name}\n    {shown}")
        if not good:
            print(f"    expected: {expected}; requests received: {server.requests}; exit "
                  f"status {status}; standard error: {errors!r}\n    whole output: {output!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
