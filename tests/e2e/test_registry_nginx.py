"""checksum-submit posting through nginx (TLS, HTTP/2, the shipped configuration) to
checksum-registry, and verify finding the file registered in time."""

import datetime
import http.client
import hashlib
import re
import socket
import ssl
import threading

import pytest

from support.nginx_front import has_ipv6_loopback
from support.online import CHECKSUM, HOST, PORT, SOLUTION, closed_port_socket, reply, submit
from support.registry import FORM, Nginx, Registry, run_registry

# The fixture pki.
pytest_plugins = ["support.online"]

OK = re.compile("^OK! Odpowiedź serwera: Zarejestrowano "
                r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC, suma " + CHECKSUM[:16] + "…\n$")


def behind_nginx(start, pki, tmp_path):
    registry = start(Registry(tmp_path / "registry", args=["--trusted-proxy", "127.0.0.1"]))
    nginx = start(Nginx(tmp_path / "nginx", PORT, registry.port, pki.server))
    return registry, nginx


def test_submit_through_nginx_then_verify(start, pki, tmp_path):
    registry, nginx = behind_nginx(start, pki, tmp_path)
    message = reply(submit(pki, tmp_path)).decode()
    match = OK.match(message)
    assert match, message
    # The tool speaks HTTP/2 to nginx, nginx HTTP/1.1 to the registry.
    assert '"POST /api/v1/checksum HTTP/2.0" 200' in nginx.access_log.read_text()
    [line] = registry.log_lines()
    assert line.split(" ")[1:] == ["127.0.0.1", "200", CHECKSUM[:16]]

    solution = tmp_path / "rozwiązanie.cpp"
    assert solution.read_bytes() == SOLUTION
    registered = datetime.datetime.strptime(match[1], "%Y-%m-%d %H:%M:%S")
    deadline = registered.strftime("%Y-%m-%dT%H:%M:%SZ")
    run = run_registry(["verify", "--db", str(registry.db), "--deadline", deadline,
                        str(solution)])
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.decode() == (
        f"{solution}\n  sha256: {CHECKSUM}\n  HTTPS: {match[1]} UTC, adres 127.0.0.1\n"
        "  SMS: brak\n  wynik: w terminie\n")


def test_forwarded_for_from_the_client_is_not_believed(start, pki, tmp_path):
    registry, _ = behind_nginx(start, pki, tmp_path)
    context = ssl.create_default_context(cafile=str(pki.ca_file))
    conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10)
    conn.request("POST", "/api/v1/checksum", body=f"sha256={CHECKSUM}",
                 headers={"Host": HOST, "Content-Type": FORM,
                          "X-Forwarded-For": "203.0.113.66"})
    answer = conn.getresponse()
    assert answer.status == 200, answer.read()
    conn.close()
    # nginx appends the address it saw, and only that last one counts.
    assert registry.log_lines()[0].split(" ")[1] == "127.0.0.1"


def test_refusals_pass_through_nginx(start, pki, tmp_path):
    behind_nginx(start, pki, tmp_path)
    context = ssl.create_default_context(cafile=str(pki.ca_file))
    cases = [("GET", "/api/v1/checksum", None, {}, 405),
             ("POST", "/inne", "sha256=" + CHECKSUM, {"Content-Type": FORM}, 404),
             ("POST", "/api/v1/checksum", "sha256=x", {"Content-Type": FORM}, 400),
             ("POST", "/api/v1/checksum", "x" * 2000, {"Content-Type": FORM}, 413)]
    for method, path, body, headers, status in cases:
        conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10)
        conn.request(method, path, body=body, headers={"Host": HOST, **headers})
        answer = conn.getresponse()
        text = answer.read().decode()
        conn.close()
        assert answer.status == status, (method, path, text)
        # The registry's own Polish line, not nginx's page.
        assert "\n" not in text and "nginx" not in text, text


def test_cross_site_requests_are_refused_at_nginx(start, pki, tmp_path):
    registry, nginx = behind_nginx(start, pki, tmp_path)
    context = ssl.create_default_context(cafile=str(pki.ca_file))
    cases = [({"Origin": "https://evil.example"}, 403),
             ({"Origin": "null"}, 403),
             ({"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors"}, 403),
             ({"Sec-Fetch-Dest": "empty"}, 403),
             ({"Origin": f"https://{HOST}:{PORT}", "Sec-Fetch-Site": "same-origin"}, 200),
             ({"Origin": f"https://{HOST}"}, 200)]
    for headers, status in cases:
        conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10)
        conn.request("POST", "/api/v1/checksum", body=f"sha256={CHECKSUM}",
                     headers={"Host": HOST, "Content-Type": FORM, **headers})
        answer = conn.getresponse()
        text = answer.read().decode()
        conn.close()
        assert answer.status == status, (headers, text)
        if status == 403:
            assert text == ("Zgłoszenia ze stron WWW nie są przyjmowane; "
                            "sumę wysyła program checksum-submit"), text
    # nginx itself refused them: the registry saw only the two of the same origin.
    assert [line.split(" ")[2] for line in registry.log_lines()] == ["200", "200"]
    assert '"POST /api/v1/checksum HTTP/1.1" 403' in nginx.access_log.read_text()


@pytest.mark.skipif(not has_ipv6_loopback(), reason="no IPv6 loopback in this namespace")
def test_registration_over_ipv6(start, pki, tmp_path):
    registry, _ = behind_nginx(start, pki, tmp_path)
    context = ssl.create_default_context(cafile=str(pki.ca_file))
    conn = http.client.HTTPSConnection("::1", PORT, context=context, timeout=10)
    conn.sock = context.wrap_socket(socket.create_connection(("::1", PORT), timeout=10),
                                    server_hostname=HOST)
    conn.request("POST", "/api/v1/checksum", body=f"sha256={CHECKSUM}",
                 headers={"Host": HOST, "Content-Type": FORM})
    answer = conn.getresponse()
    assert answer.status == 200, answer.read()
    conn.close()
    assert registry.log_lines()[0].split(" ")[1] == "::1"


class Refusing:
    """A registry whose machine is up but whose process is not: every connection refused."""

    def __init__(self):
        self._socket = closed_port_socket()
        self.port = self._socket.getsockname()[1]
        self.requests = 0

    def stop(self):
        self._socket.close()


class Dropping:
    """A registry that dies with each registration: it reads the request, then closes the
    connection without an answer, so it may or may not have stored it."""

    def __init__(self):
        self._socket = socket.create_server(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]
        self.requests = 0
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._socket.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(10)
                received = b""
                while b"sha256=" not in received:
                    piece = conn.recv(4096)
                    if not piece:
                        break
                    received += piece
                self.requests += b"sha256=" in received

    def stop(self):
        self._socket.shutdown(socket.SHUT_RDWR)
        self._socket.close()
        self._thread.join(10)


UNREACHABLE = "Rejestr zgłoszeń nie odpowiedział, spróbuj ponownie za kilka sekund"


def post_through_front(pki, checksum):
    """One registration through nginx on a fresh connection: (status, body)."""
    context = ssl.create_default_context(cafile=str(pki.ca_file))
    conn = http.client.HTTPSConnection("127.0.0.1", PORT, context=context, timeout=10)
    conn.request("POST", "/api/v1/checksum", body=f"sha256={checksum}",
                 headers={"Host": HOST, "Content-Type": FORM})
    answer = conn.getresponse()
    status, text = answer.status, answer.read().decode()
    conn.close()
    return status, text


def test_the_lone_registry_is_tried_again_as_soon_as_it_is_back(start, pki, tmp_path):
    """While the one registry is down nginx answers its own 502 in Polish; the registration
    after the registry's restart reaches it, with no pause in which nginx leaves it alone."""
    down = closed_port_socket()
    port = down.getsockname()[1]
    start(Nginx(tmp_path / "nginx", PORT, port, pki.server))
    assert post_through_front(pki, CHECKSUM) == (502, UNREACHABLE)
    down.close()
    start(Registry(tmp_path / "registry", port=port, args=["--trusted-proxy", "127.0.0.1"]))
    status, text = post_through_front(pki, CHECKSUM)
    assert status == 200, text


@pytest.mark.parametrize("other", [Refusing, Dropping])
def test_the_other_registry_gets_only_what_was_never_sent(other, start, pki, tmp_path):
    """Two registries behind the front, the first one failing: a registration is passed to
    the other when no connection could be made, never when it was sent."""
    registry = start(Registry(tmp_path / "registry", args=["--trusted-proxy", "127.0.0.1"]))
    failing = start(other())
    start(Nginx(tmp_path / "nginx", PORT, [failing.port, registry.port], pki.server))
    answers = {}
    for n in range(6):
        checksum = hashlib.sha256(b"%d" % n).hexdigest()
        answers[checksum[:16]] = post_through_front(pki, checksum)

    failed = {key: text for key, (status, text) in answers.items() if status != 200}
    stored = [line.split(" ")[3] for line in registry.log_lines()]
    # Round robin sent the first registration to the failing registry.
    assert failing.requests == len(failed) == (other is Dropping), answers
    assert sorted(stored) == sorted(answers.keys() - failed.keys())
    assert all(text == UNREACHABLE for text in failed.values()), failed
