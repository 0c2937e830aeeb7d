"""Sending the checksum over HTTPS to a local server that the test CA vouches for."""

import gzip
import time
import zlib

import pytest

from support.online import (ADDRESS, AUTHORITY, BODY, CHECKSUM_URL, ERROR_START, FORM, HOST,
                            IDN_ASCII, IDN_HOST, PATH, PORT, SANITIZED, USER_AGENT,
                            assert_error_line, closed_port_socket, expected_request, reply,
                            submit)
from support.servers import NEVER_ANSWER, Answer, H2Server, HttpsServer

# The fixtures pki and start.
pytest_plugins = ["support.online"]

OK = "OK! Odpowiedź serwera: ".encode()
FAILED = "Błąd! Odpowiedź serwera: ".encode()
TEXT = "Suma kontrolna zapisana. Powodzenia w II etapie!\n".encode() * 3
ROOT = f"https://{AUTHORITY}"
# As a server writes it: UTF-8, read by the test server as Latin-1.
IDN_ROOT = f"https://{IDN_HOST}:{PORT}".encode().decode("latin-1")


def location(value):
    return (("Location", value),)


def test_request_on_the_wire(pki, start, tmp_path):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    run = submit(pki, tmp_path)
    assert reply(run) == OK + b"ok\n"
    assert [r.raw for r in server.requests] == [expected_request()]
    assert server.protocols == ["http/1.1"]
    assert server.server_names == [HOST]


def test_http2_when_the_server_offers_it(pki, start, tmp_path):
    server = start(H2Server(ADDRESS, pki.server, "przyjęto".encode()))
    run = submit(pki, tmp_path)
    assert reply(run) == OK + "przyjęto\n".encode()
    assert server.protocols == ["h2"]
    [(headers, body)] = server.requests
    assert body == BODY
    pseudo = [(k, v) for k, v in headers if k.startswith(":")]
    assert sorted(pseudo) == sorted([(":method", "POST"), (":scheme", "https"),
                                     (":authority", AUTHORITY), (":path", PATH)])
    fields = [(k, v) for k, v in headers if not k.startswith(":")]
    assert sorted(fields) == sorted([("user-agent", USER_AGENT), ("content-length", "71"),
                                     ("content-type", FORM), ("accept-encoding", "gzip")])


GZIP = (("Content-Encoding", "gzip"),)


@pytest.mark.parametrize("answer, message", [
    pytest.param(Answer(200, "Przyjęto.".encode()), OK + "Przyjęto.\n".encode(), id="200"),
    pytest.param(Answer(200), OK + b"\n", id="200-empty"),
    pytest.param(Answer(200, b"zapisano\n"), OK + b"zapisano\n\n", id="200-ends-in-newline"),
    pytest.param(Answer(200, b"100% %s %v %d%%\xff\xfe\xc3(\x00!"),
                 OK + b"100% %s %v %d%%\xff\xfe\xc3(\x00!\n", id="200-percent-and-not-utf8"),
    pytest.param(Answer(201, b"utworzono"), FAILED + b"utworzono\n", id="201"),
    pytest.param(Answer(204), FAILED + b"\n", id="204"),
    pytest.param(Answer(500, b"awaria serwera"), FAILED + b"awaria serwera\n", id="500"),
    pytest.param(Answer(200, gzip.compress(TEXT), GZIP), OK + TEXT + b"\n", id="gzip"),
    pytest.param(Answer(200, gzip.compress(TEXT), GZIP, chunked=True), OK + TEXT + b"\n",
                 id="gzip-chunked"),
    pytest.param(Answer(503, gzip.compress(b"przerwa"), GZIP), FAILED + b"przerwa\n",
                 id="gzip-503"),
    # Any coding but gzip reaches the contestant as received, even gzip-like bytes.
    pytest.param(Answer(200, b"\x0b\x00\x80ok\x03", (("Content-Encoding", "br"),)),
                 OK + b"\x0b\x00\x80ok\x03\n", id="br-undecoded"),
    pytest.param(Answer(200, b"\x1f\x8b not gzip", (("Content-Encoding", "deflate"),)),
                 OK + b"\x1f\x8b not gzip\n", id="deflate-undecoded"),
])
def test_answers(pki, start, tmp_path, answer, message):
    server = start(HttpsServer(ADDRESS, pki.server, [answer]))
    assert reply(submit(pki, tmp_path)) == message
    assert len(server.requests) == 1


def test_damaged_gzip_keeps_what_was_decoded(pki, start, tmp_path):
    # The first part is flushed to a byte boundary, so it can be decoded without the rest.
    first, rest = "Część pierwsza; ".encode() * 4, b"and the rest " * 20
    coder = zlib.compressobj(wbits=31)
    coded = coder.compress(first) + coder.flush(zlib.Z_FULL_FLUSH)
    cut = len(coded) + 10
    coded += coder.compress(rest) + coder.flush()
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, coded[:cut], GZIP)]))
    message = reply(submit(pki, tmp_path))
    assert message.startswith(OK + first) and message.endswith(b"\n")
    assert (first + rest).startswith(message[len(OK):-1])


# The redirect below leads to this port, refused for as long as the tests of this file run:
# its socket stays bound (and never listens) until the process ends.
CLOSED_SOCKET = closed_port_socket()
CLOSED = CLOSED_SOCKET.getsockname()[1]


# Each case: the server's answers, the requests it must receive as (method, target,
# Referer[, authority]), and the message, or the start of a client's error line with the
# address it names.
@pytest.mark.parametrize("answers, requests, message", [
    pytest.param(
        [Answer(301, headers=location("/api/v1/po-301")), Answer(200, b"po 301")],
        [("POST", PATH, None), ("GET", "/api/v1/po-301", CHECKSUM_URL)],
        OK + b"po 301\n", id="301-get"),
    pytest.param(
        [Answer(302, headers=location("po-302")), Answer(200, b"po 302")],
        [("POST", PATH, None), ("GET", "/api/v1/po-302", CHECKSUM_URL)],
        OK + b"po 302\n", id="302-get-relative"),
    pytest.param(
        [Answer(303, b"zobacz", location(f"{ROOT}/wynik?id=7")), Answer(200, b"po 303")],
        [("POST", PATH, None), ("GET", "/wynik?id=7", CHECKSUM_URL)],
        OK + b"po 303\n", id="303-get-absolute"),
    pytest.param(
        [Answer(307, headers=location("/api/v2/checksum")), Answer(200, b"po 307")],
        [("POST", PATH, None), ("POST", "/api/v2/checksum", CHECKSUM_URL)],
        OK + b"po 307\n", id="307-post"),
    pytest.param(
        [Answer(308, headers=location("/api/v2/checksum")), Answer(200, b"po 308")],
        [("POST", PATH, None), ("POST", "/api/v2/checksum", CHECKSUM_URL)],
        OK + b"po 308\n", id="308-post"),
    # Reached by its ASCII form, whatever the locale.
    pytest.param(
        [Answer(307, headers=location(f"{IDN_ROOT}/x")), Answer(200, b"po IDN")],
        [("POST", PATH, None), ("POST", "/x", CHECKSUM_URL, f"{IDN_ASCII}:{PORT}")],
        OK + b"po IDN\n", id="307-international-host"),
    pytest.param(
        [Answer(307, headers=location("/a") + (("Set-Cookie", "sesja=1; Path=/"),)),
         Answer(308, headers=location(f"{ROOT}/b?x=1")),
         Answer(302, headers=location("c")),
         Answer(500, b"koniec")],
        [("POST", PATH, None), ("POST", "/a", CHECKSUM_URL),
         ("POST", "/b?x=1", f"{ROOT}/a"), ("GET", "/c", f"{ROOT}/b?x=1")],
        FAILED + b"koniec\n", id="chain-final-answer-reported"),
    pytest.param(
        [Answer(307, b"bez adresu")], [("POST", PATH, None)],
        FAILED + b"bez adresu\n", id="307-without-location-is-final"),
    pytest.param(
        [Answer(308, b"pusty adres", location(""))], [("POST", PATH, None)],
        FAILED + b"pusty adres\n", id="308-empty-location-is-final"),
    pytest.param(
        [Answer(302, b"zgubiony")], [("POST", PATH, None)],
        ERROR_START + b"302 response missing Location header\n", id="302-without-location"),
    pytest.param(
        [Answer(303, headers=location(""))], [("POST", PATH, None)],
        ERROR_START + b"303 response missing Location header\n", id="303-empty-location"),
    pytest.param(
        [Answer(307, headers=location("/druga")), Answer(301)],
        [("POST", PATH, None), ("POST", "/druga", CHECKSUM_URL)],
        f'Wystąpił błąd: Post "{ROOT}/druga": 301 response missing Location header\n'.encode(),
        id="missing-location-names-last-address"),
    pytest.param(
        [Answer(302, headers=location("%zz"))], [("POST", PATH, None)],
        ERROR_START + b'failed to parse Location header "%zz": invalid URL escape "%zz"\n',
        id="unparsable-location"),
    # Written out again, this address would name a host it does not have.
    pytest.param(
        [Answer(302, headers=location("https:/.//evil.example/x"))], [("POST", PATH, None)],
        'Wystąpił błąd: Post "https:/.//evil.example/x": no Host in request URL\n'.encode(),
        id="no-host-named-as-sent"),
    pytest.param(
        [Answer(307, headers=location(f"https://jan:tajne@localhost:{CLOSED}/x"))],
        [("POST", PATH, None)],
        f"https://jan:***@localhost:{CLOSED}/x", id="failure-after-redirect-hides-password"),
])
def test_redirects(pki, start, tmp_path, answers, requests, message):
    server = start(HttpsServer(ADDRESS, pki.server, answers))
    got = reply(submit(pki, tmp_path))
    if isinstance(message, str):
        assert_error_line(got, message)
    else:
        assert got == message
    assert [r.raw for r in server.requests] == [expected_request(*request) for request in requests]


@pytest.mark.parametrize("status", [302, 307])
def test_endless_redirects_stop_after_ten_requests(pki, start, tmp_path, status):
    server = start(HttpsServer(ADDRESS, pki.server, lambda index, request: Answer(
        status, headers=location(f"/skok/{index + 1}"))))
    message = reply(submit(pki, tmp_path))
    assert message == 'Wystąpił błąd: Post "/skok/10": stopped after 10 redirects\n'.encode()
    follow = "GET" if status == 302 else "POST"
    targets = [PATH] + [f"/skok/{n}" for n in range(1, 10)]
    assert [r.raw for r in server.requests] == [expected_request()] + [
        expected_request(follow, target, ROOT + previous)
        for previous, target in zip(targets, targets[1:])]


def test_no_sends_nothing(pki, start, tmp_path):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    run = submit(pki, tmp_path, answers=[b"t\n", b"n\n", b"\n"])
    assert reply(run) == b""
    assert server.accept_times == []


@pytest.mark.parametrize("cert", ["untrusted", "other_host"])
def test_certificate_refused_before_anything_is_sent(pki, start, tmp_path, cert):
    server = start(HttpsServer(ADDRESS, getattr(pki, cert), [Answer(200, b"ok")]))
    assert_error_line(reply(submit(pki, tmp_path)))
    assert len(server.accept_times) >= 1
    assert server.received == b"" and server.requests == []


def test_refused_port(pki, tmp_path):
    assert_error_line(reply(submit(pki, tmp_path)))


# Seconds from the server's accept to the end of the run, for each limit.
LIMIT_WINDOWS = {30: (29.0, 34.0), 10: (9.5, 13.0)}
SANITIZER_SLACK = 3.0


@pytest.mark.slow
@pytest.mark.parametrize("handshake, answers, message, limit", [
    pytest.param(True, [NEVER_ANSWER],
                 ERROR_START
                 + b"Timeout was reached (Client.Timeout exceeded while awaiting headers)\n",
                 30, id="never-answers"),
    pytest.param(True, [Answer(200, "pierwsza część".encode(), content_length=1000,
                               stall=True)],
                 OK + "pierwsza część\n".encode(), 30, id="body-stalls"),
    pytest.param(False, [], ERROR_START + b"TLS handshake timeout\n", 10,
                 id="handshake-never-completes"),
    # The limit covers the whole exchange, not each request.
    pytest.param(True, [Answer(307, headers=location("/druga"), delay=20), NEVER_ANSWER],
                 f'Wystąpił błąd: Post "{ROOT}/druga": Timeout was reached '
                 "(Client.Timeout exceeded while awaiting headers)\n".encode(),
                 30, id="redirect-then-never-answers"),
])
def test_time_limits(pki, start, tmp_path, handshake, answers, message, limit):
    server = start(HttpsServer(ADDRESS, pki.server, answers, handshake=handshake))
    run = submit(pki, tmp_path, timeout=60)
    ended = time.monotonic()
    assert reply(run) == message
    low, high = LIMIT_WINDOWS[limit]
    high += SANITIZER_SLACK if SANITIZED else 0.0
    assert server.accept_times
    assert low <= ended - server.accept_times[0] <= high
