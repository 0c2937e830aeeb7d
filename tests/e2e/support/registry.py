"""The organisers' side for end-to-end tests: checksum-registry as a child process, nginx in
front of it with the shipped configuration (packaging/registry/nginx.conf), and plain HTTP
requests to it."""

import http.client
import os
import re
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import wait_until
from support.databases import is_postgres
from support.nginx_front import NGINX_EXAMPLE, write_nginx_config
from support.processes import STOP_LIMIT, stop_process

REGISTRY = os.environ.get("CHECKSUM_REGISTRY_BIN", "")
FORM = "application/x-www-form-urlencoded"
START_LIMIT = 15.0


def require_registry():
    if not REGISTRY or not os.access(REGISTRY, os.X_OK):
        pytest.fail("CHECKSUM_REGISTRY_BIN must name the built checksum-registry")


def registry_env():
    return {
        "PATH": "/usr/bin:/bin",
        "LANG": "C.UTF-8",
        "ASAN_OPTIONS": "detect_leaks=1",
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
    }


def run_registry(args, timeout=60, cwd=None):
    """Runs one offline command (import-sms, verify, export) to its end."""
    require_registry()
    return subprocess.run([REGISTRY, *args], capture_output=True, timeout=timeout, cwd=cwd,
                          env=registry_env())


# What keygen prints of the key it made.
PUBLIC_KEY = re.compile(r"^Klucz publiczny \(do opublikowania na stronie konkursu\): (\S{44})$",
                        re.M)
FINGERPRINT = re.compile(r"^Odcisk klucza: ([0-9a-f]{4}(?:-[0-9a-f]{4}){3})$", re.M)


def keygen(path):
    """A new key at `path`: (public key, fingerprint)."""
    run = run_registry(["keygen", str(path)])
    assert run.returncode == 0, run.stderr
    out = run.stdout.decode()
    return PUBLIC_KEY.search(out)[1], FINGERPRINT.search(out)[1]


# The organisers' runbook, whose OpenSSL commands the tests run as it gives them.
ORGANISERS_DOC = Path(__file__).resolve().parents[3] / "doc" / "organisers.md"


def documented_openssl_check(first_line):
    """The runbook's indented block of commands that starts with a line beginning with
    `first_line` and ends with OpenSSL's check of the signature, as a shell script."""
    lines = ORGANISERS_DOC.read_text().splitlines()
    first = next(i for i, line in enumerate(lines) if line.startswith("    " + first_line))
    block = []
    for line in lines[first:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    assert block[-1].startswith("openssl pkeyutl -verify"), block
    return "\n".join(block) + "\n"


def listening(port, address="127.0.0.1"):
    """Whether a socket of this network namespace listens on `address` at TCP `port`."""
    wanted = f"{socket.inet_aton(address)[::-1].hex().upper()}:{port:04X}"
    for row in Path("/proc/net/tcp").read_text().splitlines()[1:]:
        local, state = row.split()[1], row.split()[3]
        if state == "0A" and local == wanted:
            return True
    return False


def wait_for_port(port, process, what, log, address="127.0.0.1"):
    """Waits until something listens on `address` at `port`; fails if `process` ends first."""
    def up():
        if process.poll() is not None:
            pytest.fail(f"{what} ended with status {process.returncode} before listening:\n"
                        f"{Path(log).read_text(errors='replace')}")
        return listening(port, address)

    wait_until(up, f"{what} to listen on port {port}", START_LIMIT)


def http_request(port, method, path, body=None, headers=None, timeout=10):
    """One request to the loopback `port` on a fresh connection: (status, headers, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        answer = conn.getresponse()
        return answer.status, dict(answer.getheaders()), answer.read()
    finally:
        conn.close()


# The start line; the port in it is the one the kernel picked for port 0.
LISTENING = re.compile(r"^checksum-registry: nasłuchuję na 127\.0\.0\.1:(\d+), ", re.M)


class Registry:
    """`checksum-registry serve` on a loopback port that the kernel picks (port 0), or on
    `port`, read from its start line; its standard error goes to a file."""

    def __init__(self, directory, db=None, args=(), port=0):
        require_registry()
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        # A PostgreSQL URI stays a text: a Path would fold its "///".
        if db and is_postgres(db):
            self.db = db
        else:
            self.db = Path(db) if db else self.directory / "registry.sqlite"
        self.log = self.directory / f"registry-{time.monotonic_ns()}.log"
        self._log_file = open(self.log, "wb")
        self.process = subprocess.Popen(
            [REGISTRY, "serve", "--db", str(self.db), "--listen", f"127.0.0.1:{port}", *args],
            stdin=subprocess.DEVNULL, stdout=self._log_file, stderr=self._log_file,
            env=registry_env())
        try:
            self.port = int(wait_until(self._started, "checksum-registry's start line",
                                       START_LIMIT)[1])
        except BaseException:
            self.process.kill()
            self.process.wait()
            self._log_file.close()
            raise

    def _started(self):
        match = LISTENING.search(self.stderr)
        if not match and self.process.poll() is not None:
            pytest.fail(f"checksum-registry ended with status {self.process.returncode} "
                        f"before listening:\n{self.stderr}")
        return match

    @property
    def stderr(self):
        return self.log.read_text(errors="replace")

    def log_lines(self):
        """The request lines of the log: time, client, status, checksum start."""
        pattern = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \S+ \d{3} \S+$")
        return [line for line in self.stderr.splitlines() if pattern.match(line)]

    def stop(self, sig=signal.SIGTERM):
        """Sends `sig` and waits for the end; returns the exit status. A server stopped by
        SIGTERM must end cleanly, without a sanitizer's report."""
        if self.process.poll() is None:
            if not stop_process(self.process, sig):
                pytest.fail("checksum-registry did not stop within "
                            f"{STOP_LIMIT} s of signal {sig}")
            if sig == signal.SIGTERM:
                assert self.process.returncode == 0, self.stderr
        self._log_file.close()
        assert "Sanitizer" not in self.stderr and "runtime error:" not in self.stderr, self.stderr
        return self.process.returncode

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method="POST", path="/api/v1/checksum", body=None, headers=None,
                timeout=10):
        """One request on a fresh connection: (status, headers, body)."""
        return http_request(self.port, method, path, body, headers, timeout)

    def register(self, checksum, headers=None):
        return self.request(body=f"sha256={checksum}",
                            headers={"Content-Type": FORM, **(headers or {})})


class Nginx:
    """nginx as a child in the foreground, with its own prefix, configuration, pid and logs."""

    def __init__(self, directory, port, upstream_port, cert, example=NGINX_EXAMPLE,
                 address="127.0.0.1"):
        self.directory = Path(directory)
        self.config = write_nginx_config(self.directory, port, upstream_port, cert.cert,
                                         cert.key, example, address)
        self.access_log = self.directory / "access.log"
        self.error_log = self.directory / "error.log"
        self._startup = open(self.directory / "startup.log", "wb")
        self.process = subprocess.Popen(
            ["nginx", "-p", f"{self.directory}/", "-c", str(self.config),
             "-e", str(self.directory / "startup-error.log"), "-g", "daemon off;"],
            stdin=subprocess.DEVNULL, stdout=self._startup, stderr=self._startup)
        wait_for_port(port, self.process, "nginx", self.directory / "startup.log", address)

    def stop(self):
        stop_process(self.process, signal.SIGQUIT)
        self._startup.close()


# Every request posts a fresh random checksum, as a contest's worth of contestants would.
WRK_POSTS = """wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
request = function()
  local digits = {}
  for i = 1, 16 do
    digits[i] = string.format("%04x", math.random(0, 65535))
  end
  return wrk.format(nil, nil, nil, "sha256=" .. table.concat(digits))
end
"""


class Wrk:
    """wrk posting registrations to `registry` on `connections` connections, for at most
    `seconds`, until stop(); its report goes to a file."""

    def __init__(self, registry, directory, connections=2, seconds=60):
        directory = Path(directory)
        script = directory / "posts.lua"
        script.write_text(WRK_POSTS)
        self.output = directory / f"wrk-{time.monotonic_ns()}.log"
        self._output_file = open(self.output, "wb")
        self.process = subprocess.Popen(
            ["wrk", "-t1", f"-c{connections}", f"-d{seconds}s", "-s", str(script),
             f"http://127.0.0.1:{registry.port}/api/v1/checksum"],
            stdin=subprocess.DEVNULL, stdout=self._output_file, stderr=self._output_file)

    def stop(self):
        # wrk ends its run on SIGINT as at the end of its time.
        stop_process(self.process, signal.SIGINT)
        self._output_file.close()


# The status listener's start line (serve --status-listen, with the deadline when given); the
# port is the kernel's choice for port 0.
STATUS_LISTENING = re.compile(
    r"^checksum-registry: strona stanu dla jury na (?:127\.0\.0\.1|0\.0\.0\.0):(\d+)"
    r"(?:, termin .+)?$", re.M)


def status_port(registry):
    """The port of `registry`'s status listener, read from its start line."""
    return int(wait_until(lambda: STATUS_LISTENING.search(registry.stderr),
                          "the status listener's start line", START_LIMIT)[1])
