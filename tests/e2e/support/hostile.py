"""Servers that answer the way an attacker or a broken network would: endless bodies, gzip
bombs, header fields without end, HTTP/2 streams that break right after their header fields.

Bodies are produced while they are sent, so a bomb of gigabytes needs no memory or disk.
"""

import itertools
import time
import zlib
from dataclasses import dataclass

import h2.config
import h2.connection
import h2.events
import h2.exceptions

from support.servers import HttpsServer, Server, tls_context

MIB = 1 << 20
GIB = 1 << 30
# What the tool keeps of a body at most.
BODY_LIMIT = MIB


def zeros(total, piece=64 * 1024):
    """`total` zero bytes in pieces."""
    block = bytes(piece)
    for _ in range(total // piece):
        yield block


def gzip_bomb(inflated):
    """A gzip stream that inflates to `inflated` zero bytes (a multiple of 1 MiB), made of one
    precomputed compressed block repeated: after a full flush the coder starts afresh, so each
    further MiB of zeros codes to the same bytes. About 1 KB per MiB inflated."""
    coder = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(MIB)
    yield coder.compress(block) + coder.flush(zlib.Z_FULL_FLUSH)
    repeated = coder.compress(block) + coder.flush(zlib.Z_FULL_FLUSH)
    for _ in range(inflated // MIB - 1):
        yield repeated
    yield coder.flush()


@dataclass(frozen=True)
class Stream:
    """One scripted HTTP/1.1 answer: `head` as raw bytes, then the pieces `body()` yields."""

    head: bytes
    body: object = tuple  # a function returning an iterable of bytes
    # After the body: keep the connection open and silent instead of closing it.
    stall: bool = False


def stream_head(status=200, fields=()):
    lines = [f"HTTP/1.1 {status} Status"] + [f"{name}: {value}" for name, value in fields]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class StreamingServer(HttpsServer):
    """HTTP/1.1 over TLS sending scripted Streams; counts the body bytes it got out and notes
    when the tool stopped taking them."""

    def __init__(self, address, cert, streams):
        self._streams = list(streams)
        self.sent = 0  # body bytes accepted by the peer's socket
        self.head_sent = []  # monotonic time after each head went out
        self.ended = []  # monotonic time when each body ended or the peer stopped taking it
        super().__init__(address, cert, [])

    def _respond(self, conn, number, request):
        stream = self._streams[min(number, len(self._streams) - 1)]
        conn.send(stream.head)
        self.head_sent.append(time.monotonic())
        try:
            for piece in stream.body():
                conn.send(piece)
                self.sent += len(piece)
        finally:
            self.ended.append(time.monotonic())
        return not stream.stall


@dataclass(frozen=True)
class H2Answer:
    """One scripted HTTP/2 answer.

    `fields` follow ":status"; `body()` yields the DATA to send as the flow-control window
    allows; then the stream ends (with `trailers`, in a last block of header fields), or is
    reset when `reset` is set. With `gap`, that many
    seconds pass between the header fields and what follows them; without it, the header
    fields and the first DATA or the reset leave in one write.
    """

    status: int = 200
    fields: tuple = ()
    body: object = tuple
    reset: bool = False
    gap: float = 0.0
    trailers: tuple = ()


class H2StreamingServer(Server):
    """HTTP/2 over TLS, offering only "h2", answering each request with the next H2Answer."""

    def __init__(self, address, cert, answers):
        self._context = tls_context(cert, ["h2"])
        self._answers = list(answers)
        self.protocols = []
        self.requests = 0
        self.sent = 0
        self.head_sent = []
        self.ended = []
        super().__init__(address)

    def serve(self, conn, index):
        self.protocols.append(conn.start_tls(self._context))
        h2conn = h2.connection.H2Connection(h2.config.H2Configuration(
            client_side=False, header_encoding="utf-8", validate_outbound_headers=False))
        h2conn.initiate_connection()
        conn.send(h2conn.data_to_send())
        while True:
            data = conn.recv()
            if not data:
                return
            for event in h2conn.receive_data(data):
                if isinstance(event, h2.events.StreamEnded):
                    with self._lock:
                        number = self.requests
                        self.requests += 1
                    answer = self._answers[min(number, len(self._answers) - 1)]
                    self._answer(conn, h2conn, event.stream_id, answer)
                elif isinstance(event, h2.events.ConnectionTerminated):
                    conn.send(h2conn.data_to_send())
                    return
            conn.send(h2conn.data_to_send())

    def _answer(self, conn, h2conn, stream_id, answer):
        h2conn.send_headers(stream_id, [(":status", str(answer.status)), *answer.fields])
        if answer.gap:
            conn.send(h2conn.data_to_send())
            self.head_sent.append(time.monotonic())
            conn.hold(answer.gap)
        else:
            self.head_sent.append(time.monotonic())
        try:
            self._send_body(conn, h2conn, stream_id, answer.body())
            if answer.reset:
                h2conn.reset_stream(stream_id, error_code=2)
            elif answer.trailers:
                h2conn.send_headers(stream_id, list(answer.trailers), end_stream=True)
            else:
                h2conn.end_stream(stream_id)
            conn.send(h2conn.data_to_send())
        except h2.exceptions.StreamClosedError:
            pass
        finally:
            self.ended.append(time.monotonic())

    def _send_body(self, conn, h2conn, stream_id, pieces):
        queued = 0
        for piece in pieces:
            while piece:
                window = min(h2conn.local_flow_control_window(stream_id),
                             h2conn.max_outbound_frame_size)
                if window <= 0:
                    # Send what is queued and wait for the peer to open the window again.
                    conn.send(h2conn.data_to_send())
                    queued = 0
                    data = conn.recv()
                    if not data:
                        raise h2.exceptions.StreamClosedError(stream_id)
                    for event in h2conn.receive_data(data):
                        if isinstance(event, (h2.events.StreamReset,
                                              h2.events.ConnectionTerminated)):
                            raise h2.exceptions.StreamClosedError(stream_id)
                    continue
                h2conn.send_data(stream_id, piece[:window])
                self.sent += min(window, len(piece))
                queued += min(window, len(piece))
                piece = piece[window:]
            # Small bodies leave with their header fields and their end in one write.
            if queued >= 256 * 1024:
                conn.send(h2conn.data_to_send())
                queued = 0


def endless(piece=b"x" * 16384):
    """The same piece without end."""
    return itertools.repeat(piece)


def chunked(pieces):
    """`pieces` in the chunked transfer coding of HTTP/1.1, without the last chunk."""
    for piece in pieces:
        yield b"%x\r\n%s\r\n" % (len(piece), piece)
