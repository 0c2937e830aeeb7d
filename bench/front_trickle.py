"""One address that trickles registration bodies through the nginx front, and a normal
client beside it: the load of bench/registry_front.sh.

    python3 bench/front_trickle.py PORT SECONDS

From 127.0.0.2 it opens 33 TLS connections of HTTP/2 with up to 128 streams each and 300
HTTP/1.1 connections, each request announcing a body of 200 bytes (under the front's limit)
and sending one byte of it every 4 s. Meanwhile, from 127.0.0.1, it sends a normal
registration every 3 s (curl --data sha256=...) and prints how many each status got, and
how many trickled requests were still open at the end. Needs python3-h2 and curl."""

import hashlib
import socket
import ssl
import subprocess
import sys
import threading
import time
from collections import Counter

import h2.config
import h2.connection
import h2.events

HOST = "submit.zpx.pl"
BODY = 200
GAP = 4.0


def tls(port, alpn):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.set_alpn_protocols([alpn])
    raw = socket.create_connection(("127.0.0.1", port), timeout=30,
                                   source_address=("127.0.0.2", 0))
    return context.wrap_socket(raw, server_hostname=HOST)


def http2_trickler(port, until, open_streams):
    sock = tls(port, "h2")
    conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    streams = []
    for _ in range(128):
        stream = conn.get_next_available_stream_id()
        conn.send_headers(stream, [(":method", "POST"), (":scheme", "https"),
                                   (":authority", HOST), (":path", "/api/v1/checksum"),
                                   ("content-type", "application/x-www-form-urlencoded"),
                                   ("content-length", str(BODY))])
        streams.append(stream)
    sock.sendall(conn.data_to_send())
    sock.settimeout(0.2)
    alive = set(streams)
    while time.monotonic() < until and alive:
        for stream in list(alive):
            try:
                conn.send_data(stream, b"s")
            except Exception:  # closed by the server meanwhile
                alive.discard(stream)
        try:
            sock.sendall(conn.data_to_send())
        except OSError:
            break
        end = time.monotonic() + GAP
        while time.monotonic() < end:
            try:
                data = sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                data = b""
            if not data:
                alive.clear()
                break
            for event in conn.receive_data(data):
                if isinstance(event, (h2.events.StreamEnded, h2.events.StreamReset,
                                      h2.events.ResponseReceived)):
                    alive.discard(event.stream_id)
            sock.sendall(conn.data_to_send())
    open_streams.append(len(alive))
    sock.close()


def http1_trickler(port, until, open_requests):
    try:
        sock = tls(port, "http/1.1")
        sock.sendall(f"POST /api/v1/checksum HTTP/1.1\r\nHost: {HOST}\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     f"Content-Length: {BODY}\r\n\r\n".encode())
        sock.settimeout(GAP)
        while time.monotonic() < until:
            sock.sendall(b"s")
            try:
                if sock.recv(4096) is not None:  # an answer or the end: no longer held
                    open_requests.append(0)
                    return
            except socket.timeout:
                pass
        open_requests.append(1)
        sock.close()
    except OSError:
        open_requests.append(0)


def main():
    port, seconds = int(sys.argv[1]), float(sys.argv[2])
    until = time.monotonic() + seconds
    h2_open, h1_open = [], []
    threads = [threading.Thread(target=http2_trickler, args=(port, until, h2_open))
               for _ in range(33)]
    threads += [threading.Thread(target=http1_trickler, args=(port, until, h1_open))
                for _ in range(300)]
    for thread in threads:
        thread.start()
    statuses = Counter()
    n = 0
    time.sleep(2)
    while time.monotonic() < until - 3:
        n += 1
        checksum = hashlib.sha256(f"normal {n} {time.time()}".encode()).hexdigest()
        run = subprocess.run(
            ["curl", "-sk", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
             "--interface", "127.0.0.1", "--resolve", f"{HOST}:{port}:127.0.0.1",
             "--data", f"sha256={checksum}", f"https://{HOST}:{port}/api/v1/checksum"],
            capture_output=True, text=True, check=False)
        statuses[run.stdout or "none"] += 1
        time.sleep(3)
    for thread in threads:
        thread.join()
    print("normal registrations from 127.0.0.1: " +
          ", ".join(f"{status}×{count}" for status, count in sorted(statuses.items())))
    print(f"trickled HTTP/2 streams still open at the end: {sum(h2_open)} of {33 * 128}; "
          f"HTTP/1.1 requests: {sum(h1_open)} of 300")


if __name__ == "__main__":
    main()
