"""Loopback servers for the end-to-end tests.

Every server thread polls a stop flag, so nothing blocks past stop(), and no connection is
served longer than LONGEST seconds.
"""

import socket
import ssl
import threading
import time
import warnings
from dataclasses import dataclass
from http import HTTPStatus

import h2.config
import h2.connection
import h2.events

POLL = 0.1
LONGEST = 90.0
# A peer that takes longer than this to take in what was sent has hung.
SEND_LIMIT = 10.0
MAX_HEAD = 65536


class Stopped(Exception):
    """The server is stopping or the connection has lasted LONGEST seconds."""


@dataclass(frozen=True)
class Answer:
    """One scripted answer of HttpsServer."""

    status: int = 200
    body: bytes = b""
    # Sent in this order after the status line.
    headers: tuple = ()
    # Content-Length to announce; more than len(body) leaves the body short of it.
    content_length: int | None = None
    # The body goes out in two chunks with Transfer-Encoding: chunked.
    chunked: bool = False
    # After sending, keep the connection open and silent.
    stall: bool = False
    # Read the request and never answer it.
    silent: bool = False
    # Seconds to wait before answering.
    delay: float = 0.0


NEVER_ANSWER = Answer(silent=True)


@dataclass(frozen=True)
class Request:
    raw: bytes  # request line, header lines, empty line and body, as received
    method: str
    target: str
    headers: tuple  # (name, value) pairs in the order received
    body: bytes
    connection: int  # index of the connection it came on


class Server:
    """Listens on `address` and serves each accepted connection on a thread of its own."""

    def __init__(self, address):
        self._listener = socket.create_server(address)
        self._listener.settimeout(POLL)
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._threads = []
        self.accept_times = []
        self._acceptor = threading.Thread(target=self._accept_loop, daemon=True)
        self._acceptor.start()

    @property
    def port(self):
        return self._listener.getsockname()[1]

    def stop(self):
        self._stop.set()
        self._acceptor.join(timeout=5)
        with self._lock:
            threads = list(self._threads)
        for thread in threads:
            thread.join(timeout=5)
        self._listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def serve(self, conn, index):
        """Serves one connection; returns or raises when it is done."""
        raise NotImplementedError

    def _accept_loop(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
            except TimeoutError:
                continue
            except OSError:
                return
            conn.settimeout(POLL)
            with self._lock:
                index = len(self.accept_times)
                self.accept_times.append(time.monotonic())
                thread = threading.Thread(target=self._run, args=(conn, index), daemon=True)
                self._threads.append(thread)
            thread.start()

    def _run(self, conn, index):
        deadline = time.monotonic() + LONGEST
        try:
            self.serve(_Bounded(conn, self._stop, deadline), index)
        except (Stopped, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            conn.close()


class _Bounded:
    """A connection whose blocking steps give up when the server stops or time runs out."""

    def __init__(self, sock, stop, deadline):
        self.sock = sock
        self._stop = stop
        self._deadline = deadline

    def check(self):
        if self._stop.is_set() or time.monotonic() > self._deadline:
            raise Stopped()

    def recv(self):
        """The next bytes from the peer; b"" at its end of stream."""
        while True:
            self.check()
            try:
                return self.sock.recv(65536)
            except TimeoutError:
                continue

    def send(self, data):
        self.check()
        self.sock.settimeout(SEND_LIMIT)
        try:
            self.sock.sendall(data)
        finally:
            self.sock.settimeout(POLL)

    def hold(self, seconds=LONGEST):
        """Keeps the connection open, reading nothing, for `seconds` or until the server
        stops."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.check()
            self._stop.wait(POLL)
        self.check()

    def start_tls(self, context):
        self.sock = context.wrap_socket(self.sock, server_side=True,
                                        do_handshake_on_connect=False)
        while True:
            self.check()
            try:
                self.sock.do_handshake()
                return self.sock.selected_alpn_protocol()
            except TimeoutError:
                continue


def tls_context(cert, protocols, versions=None):
    """A server context with the certificate `cert` (a certs.KeyPair) offering `protocols`.

    `versions`, when given, is the one TLS version (an ssl.TLSVersion) the server speaks; for
    versions before 1.2 the security level is lowered, which OpenSSL 3 requires for them.
    """
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert.cert, cert.key)
    context.set_alpn_protocols(protocols)
    if versions is not None:
        if versions < ssl.TLSVersion.TLSv1_2:
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
        # Python warns that the versions before 1.2 are deprecated: that is why they are here.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = context.maximum_version = versions
    return context


class HttpsServer(Server):
    """HTTP/1.1 over TLS, offering only "http/1.1", with scripted answers.

    `answers` is a list (the n-th request of the run gets the n-th item) or a function of
    the request's index and the Request. With handshake=False the server accepts TCP and
    never reads a byte, so a TLS handshake never completes. `version` limits the server to
    one TLS version; `versions` lists the one each handshake agreed on.
    """

    def __init__(self, address, cert, answers=(), handshake=True, version=None):
        self._context = tls_context(cert, ["http/1.1"], version)
        self._context.sni_callback = self._note_server_name
        self._answers = answers
        self._handshake = handshake
        self.requests = []
        self.server_names = []
        self.protocols = []
        self.versions = []
        self.received = bytearray()  # every byte read after a TLS handshake
        super().__init__(address)

    def _note_server_name(self, sslobj, name, context):
        self.server_names.append(name)

    def _answer_for(self, index, request):
        if callable(self._answers):
            return self._answers(index, request)
        if index < len(self._answers):
            return self._answers[index]
        return Answer(500, b"no answer scripted for this request")

    def serve(self, conn, index):
        if not self._handshake:
            conn.hold()
            return
        self.protocols.append(conn.start_tls(self._context))
        self.versions.append(conn.sock.version())
        pending = b""
        while True:
            request, pending = self._read_request(conn, index, pending)
            if request is None:
                return
            with self._lock:
                number = len(self.requests)
                self.requests.append(request)
            if not self._respond(conn, number, request):
                conn.hold()
                return

    def _respond(self, conn, number, request):
        """Answers the request numbered `number`; false when the connection is to be held
        open with nothing more sent."""
        answer = self._answer_for(number, request)
        if answer.silent:
            return False
        conn.hold(answer.delay)
        conn.send(_encode_answer(answer))
        return not answer.stall

    def _read_more(self, conn):
        data = conn.recv()
        with self._lock:
            self.received.extend(data)
        return data

    def _read_request(self, conn, index, pending):
        while b"\r\n\r\n" not in pending:
            data = self._read_more(conn)
            if not data or len(pending) > MAX_HEAD:
                return None, b""
            pending += data
        head, _, pending = pending.partition(b"\r\n\r\n")
        request_line, *lines = head.decode("latin-1").split("\r\n")
        method, target, _ = request_line.split(" ", 2)
        headers = tuple(tuple(part.strip() for part in line.split(":", 1)) for line in lines)
        length = int(next((v for k, v in headers if k.lower() == "content-length"), "0"))
        while len(pending) < length:
            data = self._read_more(conn)
            if not data:
                return None, b""
            pending += data
        body, pending = pending[:length], pending[length:]
        raw = head + b"\r\n\r\n" + body
        return Request(raw, method, target, headers, body, index), pending


def _encode_answer(answer):
    try:
        reason = HTTPStatus(answer.status).phrase
    except ValueError:
        reason = "Status"
    lines = [f"HTTP/1.1 {answer.status} {reason}"]
    lines += [f"{name}: {value}" for name, value in answer.headers]
    if answer.chunked:
        lines.append("Transfer-Encoding: chunked")
        half = len(answer.body) // 2
        parts = [part for part in (answer.body[:half], answer.body[half:]) if part]
        body = b"".join(b"%x\r\n%s\r\n" % (len(part), part) for part in parts) + b"0\r\n\r\n"
    else:
        if answer.status not in (204, 304):
            length = answer.content_length
            lines.append(f"Content-Length: {len(answer.body) if length is None else length}")
        body = answer.body
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


class H2Server(Server):
    """HTTP/2 over TLS, offering only "h2"; answers every request with 200 and `body`."""

    def __init__(self, address, cert, body):
        self._context = tls_context(cert, ["h2"])
        self._body = body
        self.protocols = []
        self.requests = []  # (headers as (name, value) pairs, body) per stream
        super().__init__(address)

    def serve(self, conn, index):
        self.protocols.append(conn.start_tls(self._context))
        h2conn = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        h2conn.initiate_connection()
        conn.send(h2conn.data_to_send())
        streams = {}
        while True:
            data = conn.recv()
            if not data:
                return
            for event in h2conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    streams[event.stream_id] = (tuple(event.headers), bytearray())
                elif isinstance(event, h2.events.DataReceived):
                    streams[event.stream_id][1].extend(event.data)
                    h2conn.acknowledge_received_data(event.flow_controlled_length,
                                                     event.stream_id)
                elif isinstance(event, h2.events.StreamEnded):
                    headers, body = streams.pop(event.stream_id)
                    with self._lock:
                        self.requests.append((headers, bytes(body)))
                    h2conn.send_headers(event.stream_id, [
                        (":status", "200"), ("content-length", str(len(self._body)))])
                    h2conn.send_data(event.stream_id, self._body, end_stream=True)
                elif isinstance(event, h2.events.ConnectionTerminated):
                    conn.send(h2conn.data_to_send())
                    return
            conn.send(h2conn.data_to_send())
