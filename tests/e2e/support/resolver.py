"""A private name resolution for the tool, so no look-up ever leaves the machine."""

import re
import shlex
from pathlib import Path


def private_resolver_prefix(directory, names, hidden=(), covered=None):
    """Argv to put before the tool: it then runs in a mount namespace of its own.

    There /etc/hosts holds only localhost and `names` (host name -> address), and any other
    look-up goes to a name server on 127.0.0.1, where none listens, so it fails at once.
    nsswitch.conf, where there is one, is replaced too, so hosts are looked up only in those
    two places. Each file in `hidden` is covered by an empty file, which the dynamic loader
    refuses to load. `covered` maps more files of the system to the files that cover them.
    """
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    hosts = directory / "hosts"
    lines = ["127.0.0.1 localhost"] + [f"{addr} {name}" for name, addr in names.items()]
    hosts.write_text("\n".join(lines) + "\n")
    resolv = directory / "resolv.conf"
    resolv.write_text("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    replaced = [hosts, resolv]
    system = Path("/etc/nsswitch.conf")
    if system.exists():
        nsswitch = directory / "nsswitch.conf"
        nsswitch.write_text(re.sub(r"(?m)^hosts:.*$", "hosts: files dns", system.read_text()))
        replaced.append(nsswitch)
    binds = [(source, f"/etc/{source.name}") for source in replaced]
    if hidden:
        empty = directory / "empty"
        empty.write_bytes(b"")
        binds += [(empty, target) for target in hidden]
    binds += [(source, target) for target, source in (covered or {}).items()]
    mounts = " && ".join(f"mount --bind {shlex.quote(str(source))} {shlex.quote(str(target))}"
                         for source, target in binds)
    return ["unshare", "--mount", "sh", "-c", mounts + ' && exec "$0" "$@"']
