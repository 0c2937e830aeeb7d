"""A plain HTTP proxy that only opens CONNECT tunnels, resolving names from its own table."""

import select
import socket

from support.servers import MAX_HEAD, POLL, SEND_LIMIT, Server


class ConnectProxy(Server):
    """Listens on `address`; `names` maps each host name it knows to an IP address.

    Records the head of every request it receives (`requests`) and the "host:port" of every
    tunnel it opened (`tunnels`). Anything but CONNECT to a known name gets an error answer.
    Every name outside the table is unknown to it: it never asks a resolver. A silent proxy
    reads every request and never answers.
    """

    def __init__(self, address, names, silent=False):
        self._names = dict(names)
        # Read every CONNECT and never answer it.
        self._silent = silent
        self.requests = []
        self.tunnels = []
        super().__init__(address)

    def serve(self, conn, index):
        pending = b""
        while b"\r\n\r\n" not in pending:
            data = conn.recv()
            if not data or len(pending) > MAX_HEAD:
                return
            pending += data
        head, _, rest = pending.partition(b"\r\n\r\n")
        with self._lock:
            self.requests.append(head)
        method, target, _ = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ", 2)
        if self._silent:
            conn.hold()
            return
        host, _, port = target.rpartition(":")
        if method != "CONNECT":
            conn.send(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                      b"Connection: close\r\n\r\n")
            return
        try:
            upstream = socket.create_connection((self._names[host], int(port)), timeout=5)
        except (KeyError, ValueError, OSError):
            conn.send(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                      b"Connection: close\r\n\r\n")
            return
        with self._lock:
            self.tunnels.append(target)
        with upstream:
            conn.send(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            _relay(conn, upstream)


def _relay(conn, upstream):
    """Copies bytes both ways until either side ends its stream or the proxy stops."""
    client = conn.sock
    # Read only when select says so, so the timeouts bound the writes.
    client.settimeout(SEND_LIMIT)
    upstream.settimeout(SEND_LIMIT)
    while True:
        conn.check()
        readable, _, _ = select.select([client, upstream], [], [], POLL)
        for source in readable:
            target = upstream if source is client else client
            data = source.recv(65536)
            if not data:
                return
            target.sendall(data)
