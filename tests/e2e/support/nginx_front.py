"""The registry's nginx front as shipped (packaging/registry/nginx.conf), made runnable by a
test or a benchmark: only the ports, file paths and `user` replaced, and nginx's temporary
folders moved into a folder of its own. The end-to-end tests import it; the benchmarks run it:

    python3 tests/e2e/support/nginx_front.py FOLDER PORT UPSTREAM_PORT[,PORT] CERT KEY [EXAMPLE]

writes FOLDER/nginx.conf (from EXAMPLE instead of the shipped one when given), for `nginx -p FOLDER/ -c FOLDER/nginx.conf`. Standard library only."""

import os
import sys
from pathlib import Path

NGINX_EXAMPLE = Path(__file__).resolve().parents[3] / "packaging" / "registry" / "nginx.conf"
TEMPORARY_FOLDERS = ("client_body_temp", "proxy_temp")


def has_ipv6_loopback():
    """Whether ::1 is up in this network namespace."""
    interfaces = Path("/proc/net/if_inet6")
    return interfaces.exists() and any(line.startswith("0" * 31 + "1 ")
                                       for line in interfaces.read_text().splitlines())


def upstream_servers(upstream_port):
    """The replacements of the upstream's two server lines for `upstream_port`, one port or a
    list of two: the example's registry on the first port; the second line, commented out,
    left so or made a registry on the second port."""
    ports = [upstream_port] if isinstance(upstream_port, (int, str)) else list(upstream_port)
    if len(ports) not in (1, 2):
        raise ValueError(f"one or two registries, not {ports}")
    first = "server 127.0.0.1:8080 max_fails=1 fail_timeout=10s;"
    second = "#server 192.0.2.2:8080 max_fails=1 fail_timeout=10s;"
    return [(first, first.replace("8080", str(ports[0]))),
            (second, second if len(ports) == 1
             else f"server 127.0.0.1:{ports[1]} max_fails=1 fail_timeout=10s;")]


def nginx_config(directory, port, upstream_port, cert, key, example=NGINX_EXAMPLE,
                 address="127.0.0.1"):
    """The text of `example` listening on `address`:`port` in front of the registry on
    127.0.0.1:`upstream_port` (or two, given a list of two ports), with the certificate chain
    `cert` and its key `key`, its pid, logs and temporary files in `directory`.

    Each replaced text must occur exactly once, so a change of the example that the tests no
    longer cover fails here rather than going unnoticed.
    """
    config = Path(example).read_text()
    directory = Path(directory)
    replacements = [
        # As root the workers stay root; otherwise the directive is dropped (it only works
        # for a root master) and they run as the caller.
        ("user www-data;", "user root;" if os.geteuid() == 0 else ""),
        ("pid /run/nginx.pid;", f"pid {directory}/nginx.pid;"),
        ("/var/log/nginx/checksum-registry.error.log", f"{directory}/error.log"),
        ("/var/log/nginx/checksum-registry.access.log", f"{directory}/access.log"),
        *upstream_servers(upstream_port),
        ("listen 443 ssl http2;", f"listen {address}:{port} ssl http2;"),
        # IPv6 on the loopback where the namespace has it.
        ("listen [::]:443 ssl http2;",
         f"listen [::1]:{port} ssl http2;" if has_ipv6_loopback() else ""),
        ("/etc/ssl/zpx/fullchain.pem", str(cert)),
        ("/etc/ssl/zpx/privkey.pem", str(key)),
        # Temporary files under the prefix, not in the system's /var/lib/nginx.
        ("http {\n", "http {\n" + "".join(f"    {name}_path {directory}/{name};\n"
                                          for name in TEMPORARY_FOLDERS)),
    ]
    for old, new in replacements:
        if config.count(old) != 1:
            raise ValueError(f"the nginx example {example} lacks {old!r}")
        config = config.replace(old, new)
    return config


def write_nginx_config(directory, port, upstream_port, cert, key, example=NGINX_EXAMPLE,
                       address="127.0.0.1"):
    """Writes nginx_config(...) to `directory`/nginx.conf, making `directory` and the
    temporary folders in it; returns the file's path."""
    directory = Path(directory)
    for name in TEMPORARY_FOLDERS:
        (directory / name).mkdir(parents=True, exist_ok=True)
    path = directory / "nginx.conf"
    path.write_text(nginx_config(directory, port, upstream_port, cert, key, example, address))
    return path


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7):
        sys.exit(f"usage: {sys.argv[0]} FOLDER PORT UPSTREAM_PORT[,PORT] CERT KEY [EXAMPLE]")
    folder, port, upstream, *rest = sys.argv[1:]
    write_nginx_config(folder, port, upstream.split(","), *rest)
