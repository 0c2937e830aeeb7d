"""Answers from a server that means harm or has broken: they must end within the tool's
bounds of memory and time, never crash it, and never act on the contestant's terminal.

Each run is given a capped address space, so that a tool that tries to hold a bomb fails
fast instead of eating the machine. The sanitizer build maps terabytes of shadow memory up
front and runs uncapped; the bound on the body still shows in what it prints.
"""

import gzip
import re
from dataclasses import replace

import pytest

from conftest import CLOSING, INTERNET
from support.hostile import (BODY_LIMIT, GIB, MIB, H2Answer, H2StreamingServer, Stream,
                             StreamingServer, chunked, endless, gzip_bomb, stream_head,
                             zeros)
from support.online import (ADDRESS, ERROR_START, HOST, SANITIZED, assert_error_line, reply,
                            submit, submit_on_terminal)
from support.connect_proxy import ConnectProxy
from support.servers import Answer, H2Server, HttpsServer

# The fixtures pki and start.
pytest_plugins = ["support.online"]

OK = "OK! Odpowiedź serwera: ".encode()
FAILED = "Błąd! Odpowiedź serwera: ".encode()
# Enough for the tool, its libraries and its threads, far too little for a bomb.
ADDRESS_SPACE = 512 * MIB
CAPPED = () if SANITIZED else ("prlimit", f"--as={ADDRESS_SPACE}", "--")


def capped_submit(pki, tmp_path, **kwargs):
    return submit(pki, tmp_path, wrapper=CAPPED, timeout=30, **kwargs)


GZIP = ("Content-Encoding", "gzip")


def h1(status, fields, body):
    return [Stream(stream_head(status, fields), body)]


# Each case: the server, what it sends, and the body the tool shows.
@pytest.mark.parametrize("protocol, status, fields, body, shown", [
    pytest.param("h1", 200, [GZIP], lambda: gzip_bomb(10 * GIB), bytes(BODY_LIMIT),
                 id="h1-gzip-bomb"),
    pytest.param("h1", 200, [("Content-Length", 2 * GIB)], lambda: zeros(2 * GIB),
                 bytes(BODY_LIMIT), id="h1-2GiB-plain"),
    pytest.param("h1", 500, [("Transfer-Encoding", "chunked")],
                 lambda: chunked(endless()),
                 b"x" * BODY_LIMIT, id="h1-500-endless-chunked"),
    pytest.param("h1", 200, [], b"y" * BODY_LIMIT, b"y" * BODY_LIMIT,
                 id="h1-exactly-the-limit"),
    pytest.param("h1", 200, [GZIP], gzip.compress(b"z" * (BODY_LIMIT + 1)), b"z" * BODY_LIMIT,
                 id="h1-gzip-one-byte-over"),
    pytest.param("h1", 200, [GZIP], gzip.compress(b"z" * BODY_LIMIT), b"z" * BODY_LIMIT,
                 id="h1-gzip-exactly-the-limit"),
    pytest.param("h2", 200, [("content-encoding", "gzip")], lambda: gzip_bomb(10 * GIB),
                 bytes(BODY_LIMIT), id="h2-gzip-bomb"),
    pytest.param("h2", 200, [], lambda: zeros(2 * GIB), bytes(BODY_LIMIT), id="h2-2GiB-plain"),
    pytest.param("h2", 503, [], endless, b"x" * BODY_LIMIT, id="h2-503-endless"),
])
def test_body_is_cut_at_the_limit(pki, start, tmp_path, protocol, status, fields, body,
                                  shown):
    if isinstance(body, bytes):
        fields = fields + [("Content-Length", len(body))]
        body = (lambda whole: lambda: [whole])(body)
    if protocol == "h1":
        fields = [(name, str(value)) for name, value in fields]
        server = start(StreamingServer(ADDRESS, pki.server, h1(status, fields, body)))
    else:
        server = start(H2StreamingServer(ADDRESS, pki.server, [H2Answer(status, tuple(fields),
                                                                        body)]))
    message = reply(capped_submit(pki, tmp_path))
    assert message == (OK if status == 200 else FAILED) + shown + b"\n"
    # The tool hung up instead of reading on: far less than the body was taken.
    assert server.sent < 64 * MIB


FORGERY = "\r\x1b[2KOK! Odpowiedź serwera: przyjęto".encode()
# OSC 52 puts text on the clipboard, OSC 0 sets the title; CSI 6n makes the terminal type
# an answer; C1 CSI as UTF-8 works on many terminals like ESC [.
TRAPS = (b"\x1b]52;c;ZWNobyBwd25lZA==\x07\x1b]0;tytul\x1b\\\x1b[6n\x07\xc2\x9b2J"
         b"\x7f\x08 dalej\r\nkoniec\n")


def test_body_cannot_rewrite_the_terminal(pki, start, tmp_path):
    start(HttpsServer(ADDRESS, pki.server, [Answer(500, FORGERY + b"\n" + TRAPS)]))
    screen = submit_on_terminal(pki, tmp_path)
    message = screen[screen.index(INTERNET) + len(INTERNET):screen.index(CLOSING)]
    # The terminal turns each line feed the tool writes into CR LF.
    assert message == (b"\r\n" + FAILED + r"\r\x1b[2KOK! Odpowiedź serwera: przyjęto".encode() + b"\r\n"
        + rb"\x1b]52;c;ZWNobyBwd25lZA==\a\x1b]0;tytul\x1b\\x1b[6n\a\u009b2J\x7f\b dalej"
        + b"\r\r\nkoniec\r\n\r\n")
    # Nothing that a terminal obeys is left, not in the message, not anywhere.
    assert b"\x1b" not in screen and b"\x07" not in screen and b"\xc2\x9b" not in screen
    assert re.search(rb"\r[^\r\n]", screen) is None


# The verified server's own layout: a JSON answer's indent, tabs, and emoji sequences with
# the presentation selector (U+FE0F) and joiners (U+200D).
LAID_OUT = ("{\n" + " " * 20 + '"status": "przyjęto ✔️",\n\t\t\t"od": "👨‍👩‍👧 🏳️‍🌈 1️⃣"\n}').encode()


def test_body_layout_and_emoji_show_on_a_terminal(pki, start, tmp_path):
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, LAID_OUT)]))
    screen = submit_on_terminal(pki, tmp_path)
    message = screen[screen.index(INTERNET) + len(INTERNET):screen.index(CLOSING)]
    assert message == b"\r\n" + OK + LAID_OUT.replace(b"\n", b"\r\n") + b"\r\n"


def test_body_through_a_pipe_is_byte_for_byte(pki, start, tmp_path):
    start(HttpsServer(ADDRESS, pki.server, [Answer(500, FORGERY + b"\n" + TRAPS)]))
    assert reply(submit(pki, tmp_path)) == FAILED + FORGERY + b"\n" + TRAPS + b"\n"


@pytest.mark.parametrize("protocol", ["h1", "h2"])
def test_no_key_log_is_written(pki, start, tmp_path, protocol):
    if protocol == "h1":
        start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    else:
        start(H2Server(ADDRESS, pki.server, b"ok"))
    keys = tmp_path / "klucze.log"
    run = submit(pki, tmp_path, env={"SSLKEYLOGFILE": str(keys), "GNUTLS_KEYLOGFILE": str(keys)})
    assert reply(run) == OK + b"ok\n"
    assert not keys.exists()


@pytest.mark.slow
def test_time_running_out_in_a_redirect_body_names_the_request_sent(pki, start, tmp_path):
    start(StreamingServer(ADDRESS, pki.server, [Stream(
        stream_head(307, [("Location", "/druga"), ("Content-Length", "1000")]),
        lambda: [b"pierwsza"], stall=True)]))
    message = reply(submit(pki, tmp_path, timeout=60))
    assert message == ERROR_START + (b"Timeout was reached "
                                     b"(Client.Timeout exceeded while awaiting headers)\n")


# Each case: the server's answer or the proxy variable, and the cause in the error line.
@pytest.mark.parametrize("answer, env, cause", [
    pytest.param(Answer(302, headers=(("Location", "https://jan:ta/jne@host/x"),)), {},
                 'failed to parse Location header "https://jan:***@host/x": invalid userinfo',
                 id="location-password-with-slash"),
    pytest.param(Answer(307, headers=(("Location", "https://jan:tajne@ho st/x"),)), {},
                 'failed to parse Location header "https://jan:***@ho st/x": '
                 'invalid character " " in host name', id="location-blank-in-host"),
    pytest.param(None, {"HTTPS_PROXY": "http://jan:ta/jne@proxy:3128"},
                 'invalid proxy address "http://jan:***@proxy:3128": invalid userinfo',
                 id="proxy-password-with-slash"),
    pytest.param(None, {"HTTPS_PROXY": "jan:ta/jne@proxy:3128"},
                 'invalid proxy address "jan:***@proxy:3128": invalid userinfo',
                 id="proxy-without-scheme"),
])
def test_passwords_in_values_that_do_not_parse_are_hidden(pki, start, tmp_path, answer, env,
                                                         cause):
    server = start(HttpsServer(ADDRESS, pki.server, [answer] if answer else []))
    run = submit(pki, tmp_path, env=env)
    assert reply(run) == ERROR_START + cause.encode() + b"\n"
    assert b"jne" not in run.stdout
    if answer is None:
        assert server.accept_times == []


LONG_LINE = "server response header line exceeded 102400 bytes"


def header_flood(lines):
    return lambda: (b"X-Wiecej: %d\r\n" % n for n in range(lines))


# Each case: what the server sends first, what follows it, and the cause in the error line.
@pytest.mark.parametrize("head, rest, cause", [
    pytest.param(b"HTTP/1.1 200 OK\r\nX-Dlugie: " + b"a" * MIB + b"\r\n\r\n", tuple,
                 LONG_LINE, id="1MB-header-line"),
    pytest.param(b"HTTP/1.1 200 " + b"O" * MIB, tuple, LONG_LINE, id="status-line-never-ends"),
    pytest.param(b"HTTP/1.1 302 Found\r\nLocation: /" + b"a" * MIB + b"\r\n\r\n", tuple,
                 LONG_LINE, id="1MB-location"),
    # curl's own bound on all header lines together.
    pytest.param(b"HTTP/1.1 200 OK\r\n", header_flood(10 ** 6), "Too large response headers: ",
                 id="header-lines-without-end"),
])
def test_oversized_header_fields_say_so(pki, start, tmp_path, head, rest, cause):
    start(StreamingServer(ADDRESS, pki.server, [Stream(head, rest, stall=True)]))
    message = reply(capped_submit(pki, tmp_path))
    assert_error_line(message)
    assert message.startswith(ERROR_START + cause.encode())


def test_running_out_of_descriptors_is_named(pki, start, tmp_path):
    # Through a proxy named by its address, the tool resolves no name: with a descriptor or
    # two short, the connection stands and the trusted roots can't be opened, which a TLS
    # library reports as a certificate it can't check.
    start(HttpsServer(ADDRESS, pki.server, lambda index, request: Answer(200, b"ok")))
    proxy = start(ConnectProxy(("127.0.0.1", 0), {HOST: "127.0.0.1"}))
    messages = {}
    for limit in range(4, 10):
        (tmp_path / str(limit)).mkdir()
        messages[limit] = reply(submit(
            pki, tmp_path / str(limit), names={}, wrapper=("prlimit", f"--nofile={limit}", "--"),
            env={"HTTPS_PROXY": f"http://127.0.0.1:{proxy.port}"}))
    assert messages[4] == ERROR_START + b"too many open files\n"
    assert set(messages.values()) <= {ERROR_START + b"too many open files\n", OK + b"ok\n"}
    assert messages[9] == OK + b"ok\n"


# Each case: how the HTTP/2 stream ends right after its header fields. Whether that end
# comes in the same read as the header fields or a moment later, the answer is reported by
# its status, with what came of its body (curl drops DATA that arrives with the break).
@pytest.mark.parametrize("gap", [0.0, 0.3], ids=["one-write", "gap"])
@pytest.mark.parametrize("answer", [
    pytest.param(H2Answer(200, reset=True), id="reset"),
    pytest.param(H2Answer(200, (("content-length", "100"),), lambda: [b"pierwsza"]),
                 id="length-mismatch"),
    pytest.param(H2Answer(500, body=lambda: [b"pierwsza"], reset=True), id="500-reset"),
])
def test_http2_stream_broken_after_the_header_fields(pki, start, tmp_path, answer, gap):
    start(H2StreamingServer(ADDRESS, pki.server, [replace(answer, gap=gap)]))
    message = reply(capped_submit(pki, tmp_path))
    verdict = OK if answer.status == 200 else FAILED
    assert message.startswith(verdict) and message.endswith(b"\n")
    assert b"pierwsza".startswith(message[len(verdict):-1])


# A block that fits in no buffer of curl's, in one field or in several.
@pytest.mark.parametrize("fields", [
    pytest.param((("x-duze", "a" * 50000),) * 3, id="3x50KB"),
    pytest.param(tuple((f"x-{n}", "a" * 4000) for n in range(100)), id="100x4KB"),
])
def test_http2_oversized_header_block_fails_at_once(pki, start, tmp_path, fields):
    start(H2StreamingServer(ADDRESS, pki.server, [H2Answer(200, fields, lambda: [b"ok"])]))
    # A tool that waited on would end with its time limit's text instead.
    assert reply(capped_submit(pki, tmp_path)) == (
        ERROR_START + b"server response header block too large (HTTP/2)\n")


def test_http2_header_block_within_bounds_is_taken(pki, start, tmp_path):
    start(H2StreamingServer(ADDRESS, pki.server, [
        H2Answer(200, (("x-duze", "a" * 50000),), lambda: [b"ok"])]))
    assert reply(capped_submit(pki, tmp_path)) == OK + b"ok\n"


# A trailer that no client may take (a control character in its value) comes after the
# whole body. Over HTTP/1.1 the body read is the answer. Over HTTP/2 nghttp2 resets the
# stream for it, and libcurl 7.88 drops the DATA decoded in the same read when the stream
# closed with an error (lib/http2.c, cf_h2_recv) before any callback of the tool sees it;
# the answer is then reported as any broken stream is: by its status, with what came of
# its body.
@pytest.mark.parametrize("value", ["a\rb", "a\x1bb"], ids=["CR", "ESC"])
@pytest.mark.parametrize("protocol", ["h1", "h2"])
def test_body_before_a_malformed_trailer_is_kept(pki, start, tmp_path, protocol, value):
    if protocol == "h1":
        start(StreamingServer(ADDRESS, pki.server, h1(
            200, [("Transfer-Encoding", "chunked")],
            lambda: [b"8\r\nprzyjeto\r\n0\r\nx-uwaga: " + value.encode() + b"\r\n\r\n"])))
    else:
        start(H2StreamingServer(ADDRESS, pki.server, [
            H2Answer(200, body=lambda: [b"przyjeto"], trailers=(("x-uwaga", value),))]))
    message = reply(capped_submit(pki, tmp_path))
    if protocol == "h1":
        assert message == OK + b"przyjeto\n"
    else:
        assert message.startswith(OK) and message.endswith(b"\n")
        assert b"przyjeto".startswith(message[len(OK):-1])
