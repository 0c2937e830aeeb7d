"""Sending the checksum through a proxy taken from the environment.

The tool's own hosts file does not know the server's name when the proxy should be used, so
only a request through the test proxy (which resolves the name itself) can reach the server.
Where the connection must be direct, the hosts file maps the name to the loopback server.
"""

import time

import pytest

from support.connect_proxy import ConnectProxy
from support.online import (ADDRESS, CHECKSUM_URL, ERROR_START, HOST, PORT, SANITIZED,
                            assert_error_line, expected_request, reply, submit)
from support.servers import Answer, HttpsServer

# The fixtures pki and start.
pytest_plugins = ["support.online"]

OK = "OK! Odpowiedź serwera: przyjęto\n".encode()
PROXY = "{proxy}"  # replaced by the test proxy's address
REFUSED = "{refused}"  # replaced by an address where nothing listens
KNOWN = {HOST: "127.0.0.1"}


# Each case: the environment, the names the tool resolves itself, and whether the request
# goes through the proxy (True), directly (False), or is refused in a CGI environment (None).
@pytest.mark.parametrize("env, names, via_proxy", [
    pytest.param({"HTTPS_PROXY": PROXY}, {}, True, id="HTTPS_PROXY"),
    pytest.param({"https_proxy": PROXY}, {}, True, id="https_proxy"),
    pytest.param({"HTTPS_PROXY": "", "https_proxy": PROXY}, {}, True,
                 id="empty-HTTPS_PROXY-counts-as-unset"),
    pytest.param({"HTTPS_PROXY": PROXY, "HTTP_PROXY": REFUSED}, {}, True,
                 id="HTTPS_PROXY-before-HTTP_PROXY"),
    pytest.param({"HTTP_PROXY": PROXY}, {}, True, id="HTTP_PROXY-fallback"),
    pytest.param({"http_proxy": PROXY}, {}, True, id="http_proxy-fallback"),
    pytest.param({"HTTPS_PROXY": "127.0.0.1:{port}"}, {}, True, id="proxy-without-scheme"),
    pytest.param({"HTTP_PROXY": PROXY, "REQUEST_METHOD": "POST"}, {}, None,
                 id="HTTP_PROXY-refused-in-CGI"),
    pytest.param({"http_proxy": PROXY, "REQUEST_METHOD": "GET"}, {}, None,
                 id="http_proxy-refused-in-CGI"),
    pytest.param({"HTTP_PROXY": PROXY, "REQUEST_METHOD": ""}, {}, True,
                 id="empty-REQUEST_METHOD-is-no-CGI"),
    pytest.param({"HTTPS_PROXY": PROXY, "REQUEST_METHOD": "POST"}, {}, True,
                 id="HTTPS_PROXY-allowed-in-CGI"),
    pytest.param({"HTTPS_PROXY": PROXY, "NO_PROXY": f"example.org, {HOST}"}, KNOWN, False,
                 id="NO_PROXY-bypass"),
    pytest.param({"HTTPS_PROXY": PROXY, "no_proxy": HOST}, KNOWN, False,
                 id="no_proxy-bypass"),
    pytest.param({"HTTPS_PROXY": PROXY, "NO_PROXY": "example.org"}, {}, True,
                 id="NO_PROXY-other-host"),
    pytest.param({"ALL_PROXY": PROXY, "all_proxy": PROXY}, KNOWN, False,
                 id="ALL_PROXY-ignored"),
])
def test_proxy_choice(pki, start, tmp_path, closed_port, env, names, via_proxy):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, "przyjęto".encode())]))
    proxy = start(ConnectProxy(("127.0.0.1", 0), KNOWN))
    values = {"proxy": f"http://127.0.0.1:{proxy.port}", "port": proxy.port,
              "refused": f"http://127.0.0.1:{closed_port}"}
    env = {name: value.format(**values) for name, value in env.items()}
    message = reply(submit(pki, tmp_path, env=env, names=names))
    if via_proxy is None:
        assert message == ERROR_START + b"refusing to use HTTP_PROXY value in CGI environment\n"
        assert proxy.requests == [] and server.accept_times == []
        return
    assert message == OK
    assert [r.raw for r in server.requests] == [expected_request()]
    if via_proxy:
        assert [head.split(b"\r\n")[0] for head in proxy.requests] == [
            f"CONNECT {HOST}:{PORT} HTTP/1.1".encode()]
        assert proxy.tunnels == [f"{HOST}:{PORT}"]
    else:
        assert proxy.requests == []


def test_proxy_refusing_connections(pki, start, tmp_path, closed_port):
    server = start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")]))
    message = reply(submit(pki, tmp_path, names={},
                           env={"HTTPS_PROXY": f"http://127.0.0.1:{closed_port}"}))
    assert_error_line(message)
    assert server.accept_times == []


@pytest.mark.parametrize("loopback", ["localhost", "127.0.0.1"])
def test_loopback_always_direct(pki, start, tmp_path, loopback):
    # Only a redirect can lead the tool to a loopback address: the built-in one names HOST.
    local = f"https://{loopback}:{PORT}/api/v1/lokalnie"
    server = start(HttpsServer(ADDRESS, pki.server, [
        Answer(307, headers=(("Location", local),)), Answer(200, "przyjęto".encode())]))
    proxy = start(ConnectProxy(("127.0.0.1", 0), KNOWN))
    message = reply(submit(pki, tmp_path, names={},
                           env={"HTTPS_PROXY": f"http://127.0.0.1:{proxy.port}"}))
    assert message == OK
    assert proxy.tunnels == [f"{HOST}:{PORT}"] and len(proxy.requests) == 1
    assert [r.raw for r in server.requests] == [
        expected_request(),
        expected_request("POST", "/api/v1/lokalnie", CHECKSUM_URL,
                         authority=f"{loopback}:{PORT}"),
    ]
    assert server.requests[0].connection != server.requests[1].connection


# Seconds from the proxy's accept to the end of the run, for each limit.
TUNNEL_WINDOWS = {30: (29.0, 34.0), 10: (9.5, 13.0)}
SANITIZER_SLACK = 3.0


@pytest.mark.slow
@pytest.mark.parametrize("silent, handshake, cause, limit", [
    # Waiting for the tunnel is not part of the TLS handshake: only the whole limit ends it.
    pytest.param(True, True,
                 b"Timeout was reached (Client.Timeout exceeded while awaiting headers)", 30,
                 id="tunnel-never-answers"),
    pytest.param(False, False, b"TLS handshake timeout", 10,
                 id="handshake-in-tunnel-never-completes"),
])
def test_time_limits_through_proxy(pki, start, tmp_path, silent, handshake, cause, limit):
    start(HttpsServer(ADDRESS, pki.server, [Answer(200, b"ok")], handshake=handshake))
    proxy = start(ConnectProxy(("127.0.0.1", 0), KNOWN, silent=silent))
    run = submit(pki, tmp_path, names={}, timeout=60,
                 env={"HTTPS_PROXY": f"http://127.0.0.1:{proxy.port}"})
    ended = time.monotonic()
    assert reply(run) == ERROR_START + cause + b"\n"
    low, high = TUNNEL_WINDOWS[limit]
    high += SANITIZER_SLACK if SANITIZED else 0.0
    assert proxy.accept_times
    assert low <= ended - proxy.accept_times[0] <= high
