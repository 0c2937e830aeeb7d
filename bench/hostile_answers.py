#!/usr/bin/python3
"""Memory and time of checksum-submit against answers built to exhaust it.

A 10 GiB gzip bomb (about 10 MB on the wire) and a 2 GiB plain body, each over HTTP/1.1 and
HTTP/2, from loopback servers that make the bytes while they send them. For each, prints
the tool's peak resident memory and the time from the moment the answer's header fields
left the server to the end of the tool's run. Targets: at most 32 MB and 2 s.

Needs a build with the test settings (CHECKSUM_URL on submit.zpx.test:47443), root, and a
network namespace of its own, since the servers bind the fixed test port:

    unshare -n sh -c 'ip link set lo up && bench/hostile_answers.py [build/test-release/checksum-submit]'
"""

import os
import pathlib
import select
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
os.environ.setdefault("CHECKSUM_URL", "https://submit.zpx.test:47443/api/v1/checksum")

from support.certs import make_pki  # noqa: E402
from support.hostile import (GIB, MIB, H2Answer, H2StreamingServer, Stream,  # noqa: E402
                             StreamingServer, gzip_bomb, stream_head, zeros)
from support.online import ADDRESS, HOST, SOLUTION  # noqa: E402
from support.resolver import private_resolver_prefix  # noqa: E402

QUESTIONS = ("Czy to poprawny konkurs?".encode(), "Czy wysłać przez Internet?".encode(),
             "naciśnij enter".encode())
TIME_LIMIT = 60


def peak_rss_kib(pid):
    """The high-water mark of the process's resident memory (VmHWM), in KiB."""
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return -1


def run(tool, pki, folder):
    """Runs the tool once, answering yes, yes and Enter; returns (stdout, peak RSS in KiB,
    monotonic time when the closing prompt came, the answer shown). The peak is read at the closing prompt, when the answer has been shown:
    from the tool alone, not from the programs that set up its namespace before it."""
    solution = folder / "solution.cpp"
    solution.write_bytes(SOLUTION)
    prefix = private_resolver_prefix(folder / "resolver", {HOST: "127.0.0.1"})
    proc = subprocess.Popen(prefix + [tool, str(solution)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                                 "SSL_CERT_FILE": str(pki.ca_file)})
    out = b""
    answered = 0
    peak = -1
    ended = float("nan")
    until = time.monotonic() + TIME_LIMIT
    while time.monotonic() < until:
        if not select.select([proc.stdout], [], [], 0.5)[0]:
            continue
        chunk = os.read(proc.stdout.fileno(), 1 << 20)
        if not chunk:
            break
        out += chunk
        while answered < len(QUESTIONS) and QUESTIONS[answered] in out:
            if answered == 2:
                peak = peak_rss_kib(proc.pid)
                ended = time.monotonic()
            proc.stdin.write(b"t\n" if answered < 2 else b"\n")
            proc.stdin.flush()
            answered += 1
    else:
        proc.kill()
    proc.wait()
    return out, peak, ended


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build/test-release/checksum-submit")
    cases = [
        ("HTTP/1.1 \"ok\" (for comparison)", lambda cert: StreamingServer(ADDRESS, cert, [
            Stream(stream_head(200, [("Content-Length", "2")]), lambda: [b"ok"])])),
        ("HTTP/1.1 gzip bomb, 10 GiB inflated", lambda cert: StreamingServer(ADDRESS, cert, [
            Stream(stream_head(200, [("Content-Encoding", "gzip")]),
                   lambda: gzip_bomb(10 * GIB))])),
        ("HTTP/1.1 plain body, 2 GiB", lambda cert: StreamingServer(ADDRESS, cert, [
            Stream(stream_head(200, [("Content-Length", str(2 * GIB))]),
                   lambda: zeros(2 * GIB))])),
        ("HTTP/2 gzip bomb, 10 GiB inflated", lambda cert: H2StreamingServer(ADDRESS, cert, [
            H2Answer(200, (("content-encoding", "gzip"),), lambda: gzip_bomb(10 * GIB))])),
        ("HTTP/2 plain body, 2 GiB", lambda cert: H2StreamingServer(ADDRESS, cert, [
            H2Answer(200, (("content-length", str(2 * GIB)),), lambda: zeros(2 * GIB))])),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        pki = make_pki(scratch / "pki", HOST)
        print(f"{'answer':40} {'peak RSS':>10} {'after header fields':>20} {'body sent':>10}  shown")
        for number, (name, make) in enumerate(cases):
            server = make(pki.server)
            try:
                folder = scratch / str(number)
                folder.mkdir()
                out, peak_kib, ended = run(tool, pki, folder)
            finally:
                server.stop()
            start = out.find(b"Odpowied")
            shown = out[start:out.find(b"Aby zako")].count(b"\0") if start >= 0 else -1
            after = ended - server.head_sent[0] if server.head_sent else float("nan")
            print(f"{name:40} {peak_kib / 1024:8.1f} MB {after:18.2f} s {server.sent / MIB:7.1f} MB"
                  f"  {shown} bytes")
    print("targets: peak RSS <= 32 MB, <= 2 s after the header fields")


if __name__ == "__main__":
    main()
