"""The line with the file's path and its SHA-256, or the reason why there is none."""

import contextlib
import hashlib
import os
import shutil
import tempfile
import threading

import pytest

from conftest import CLOSING, CONFIRMATION, TOOL, run_tool
from support.online import SANITIZED

CONFIRMED = CONFIRMATION + b"\n"
CLOSED = CLOSING + b"\n"
LIMIT = 200000


def run_on(path, **kwargs):
    return run_tool([path], answers=[b"t\n"], **kwargs)


def assert_checksum_line(run, path, content):
    """The run printed the checksum of `content` for `path`; what follows that line is not
    this file's concern, except that the run ends with the closing prompt."""
    head = CONFIRMED + f"{path}: {hashlib.sha256(content).hexdigest()}\n".encode()
    assert run.stdout[:len(head)] == head
    assert run.stdout.endswith(CLOSED)
    assert (run.stderr, run.status) == (b"", 0)


def assert_failure_line(run, path, message):
    """The run printed `message` after the path and went straight on to the closing prompt."""
    assert run.stdout == CONFIRMED + f"{path}: {message}\n".encode() + CLOSED
    assert (run.stderr, run.status) == (b"", 0)


def over_limit(size, percent):
    return f"Przekroczono dozwolony rozmiar pliku: {size}/{LIMIT} bajtów ({percent}%)"


# Each setup makes its files in the working folder and returns (path as typed, content).
def plain(name, content):
    def setup(folder):
        (folder / name).write_bytes(content)
        return name, content
    return setup


def via_link(folder):
    (folder / "rozwiązania").mkdir()
    content = b"#include <cstdio>\nint main() { puts(\"ok\"); }\n"
    (folder / "rozwiązania" / "a.cpp").write_bytes(content)
    os.symlink("rozwiązania/a.cpp", folder / "link.cpp")
    return "link.cpp", content


def not_normalised(folder):
    (folder / "sub").mkdir()
    (folder / "a.cpp").write_bytes(b"a\n")
    return "./sub/../a.cpp", b"a\n"


@pytest.mark.parametrize("setup", [
    plain("pusty.cpp", b""),
    plain("zadanie 1 %s ż.cpp", "// żółć\n".encode() + b"\x00\xff\r\nint main() {}"),
    plain("-", b"not standard input\n"),
    plain("max.bin", os.urandom(LIMIT)),
    via_link,
    not_normalised,
], ids=["empty", "small", "dash", "exactly-the-limit", "symlink", "dot-dot"])
def test_checksum_line(tmp_path, setup):
    path, content = setup(tmp_path)
    assert_checksum_line(run_on(path, cwd=tmp_path), path, content)


@pytest.mark.parametrize("size,percent,link", [
    (LIMIT + 1, "100.00", False),
    (LIMIT + 10, "100.01", False),
    (250000, "125.00", False),
    (5000000000, "2500000.00", False),  # sparse; a size past 32 bits
    (250000, "125.00", True),
])
def test_size_limit(tmp_path, size, percent, link):
    with open(tmp_path / "big.cpp", "wb") as file:
        file.truncate(size)
    path = "big.cpp"
    if link:
        os.symlink("big.cpp", tmp_path / "link.cpp")
        path = "link.cpp"
    assert_failure_line(run_on(path, cwd=tmp_path), path, over_limit(size, percent))


STAT = "Błąd odczytu rozmiaru pliku: stat"
READ = "Błąd odczytu pliku: read"


def make_file(folder, name):
    (folder / name).write_bytes(b"x")


# setup, path as typed, message after "path: ".
ERRORS = {
    "missing": (None, "brak.cpp", f"{STAT} brak.cpp: no such file or directory"),
    "dangling-link": (lambda d: os.symlink("brak.cpp", d / "link.cpp"), "link.cpp",
                      f"{STAT} link.cpp: no such file or directory"),
    "empty-path": (None, "", f"{STAT} : no such file or directory"),
    "directory": (lambda d: (d / "katalog").mkdir(), "katalog",
                  f"{READ} katalog: is a directory"),
    "not-a-directory": (lambda d: make_file(d, "a.cpp"), "a.cpp/b.cpp",
                        f"{STAT} a.cpp/b.cpp: not a directory"),
    "trailing-slash": (lambda d: make_file(d, "a.cpp"), "a.cpp/",
                       f"{STAT} a.cpp/: not a directory"),
    "link-loop": (lambda d: (os.symlink("b", d / "a"), os.symlink("a", d / "b")), "a",
                  f"{STAT} a: too many levels of symbolic links"),
    "long-name": (None, "x" * 256, f"{STAT} {'x' * 256}: file name too long"),
    "long-path": (None, "d/" * 2100 + "f", f"{STAT} {'d/' * 2100}f: file name too long"),
}


@pytest.mark.parametrize("setup,path,message", ERRORS.values(), ids=ERRORS.keys())
def test_file_errors(tmp_path, setup, path, message):
    if setup:
        setup(tmp_path)
    assert_failure_line(run_on(path, cwd=tmp_path), path, message)


@pytest.fixture
def reachable_folder():
    """A fresh folder that any user may enter, holding a copy of the tool: the test folders
    and the build may sit below folders that only root can enter."""
    folder = tempfile.mkdtemp(prefix="checksum-submit-")
    try:
        os.chmod(folder, 0o755)
        shutil.copy2(TOOL, os.path.join(folder, "checksum-submit"))
        yield folder
    finally:
        shutil.rmtree(folder)


@pytest.mark.parametrize("path,message", [
    ("tajny.cpp", "Błąd odczytu pliku: open tajny.cpp: permission denied"),
    ("zamknięty/a.cpp", f"{STAT} zamknięty/a.cpp: permission denied"),
])
def test_unprivileged_user_denied(reachable_folder, path, message):
    with open(os.path.join(reachable_folder, "tajny.cpp"), "wb") as file:
        file.write(b"int main() {}\n")
    os.chmod(os.path.join(reachable_folder, "tajny.cpp"), 0o000)
    os.mkdir(os.path.join(reachable_folder, "zamknięty"), 0o700)
    with open(os.path.join(reachable_folder, "zamknięty", "a.cpp"), "wb") as file:
        file.write(b"int main() {}\n")
    # CI runs as root, whom no permission stops.
    drop = (["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
            if os.geteuid() == 0 else [])
    tool = os.path.join(reachable_folder, "checksum-submit")
    run = run_tool([path], answers=[b"t\n"], cwd=reachable_folder, argv0=tool,
                   prefix=drop, executable=None if drop else tool)
    assert_failure_line(run, path, message)


@contextlib.contextmanager
def feeding(kind, data, folder):
    """A pipe ("pipe", named /dev/fd/N as a shell's process substitution names it) or a named
    pipe ("fifo") whose writer sends `data` and then closes it. Yields (path, pass_fds)."""
    if kind == "pipe":
        read_end, write_end = os.pipe()
        path, fds = f"/dev/fd/{read_end}", (read_end,)
    else:
        path, fds = "fifo", ()
        os.mkfifo(folder / path)

    def write():
        # A FIFO's writer waits here until the tool opens the other end.
        fd = write_end if kind == "pipe" else os.open(folder / path, os.O_WRONLY)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
        except BrokenPipeError:
            pass  # the tool stopped reading, as it should once past the limit
        finally:
            os.close(fd)

    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    try:
        yield path, fds
    finally:
        # Whatever the tool did, let the writer end: no reader is left once this side closes.
        if kind == "pipe":
            os.close(read_end)
        else:
            os.close(os.open(folder / path, os.O_RDONLY | os.O_NONBLOCK))
        writer.join(timeout=10)
        assert not writer.is_alive()


# A source that is not a regular file has no meaningful size: it is read up to one byte
# past the limit, hashed if it ended before that, and reported as over the limit otherwise.
@pytest.mark.parametrize("kind,size", [
    ("pipe", 0), ("pipe", 5000), ("pipe", LIMIT), ("pipe", LIMIT + 1), ("pipe", 1000000),
    ("fifo", 5000), ("fifo", 300000),
])
def test_pipe_source(tmp_path, kind, size):
    data = os.urandom(size)
    with feeding(kind, data, tmp_path) as (path, fds):
        run = run_on(path, cwd=tmp_path, pass_fds=fds)
    if size <= LIMIT:
        assert_checksum_line(run, path, data)
    else:
        assert_failure_line(run, path, over_limit(LIMIT + 1, "100.00"))


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/urandom"])
def test_endless_device_is_cut_at_the_limit(device):
    assert_failure_line(run_on(device), device, over_limit(LIMIT + 1, "100.00"))


def test_empty_device_is_hashed():
    assert_checksum_line(run_on("/dev/null"), "/dev/null", b"")


# OpenSSL configured with nothing but its null provider has no SHA-256 to offer; the tool's
# digest does not come from OpenSSL, so neither the variable nor the file can touch it.
NO_DIGESTS = """openssl_conf = openssl_init
[openssl_init]
providers = providers
[providers]
null = null
[null]
activate = 1
"""


def test_checksum_does_not_depend_on_the_openssl_configuration(tmp_path):
    (tmp_path / "openssl.cnf").write_text(NO_DIGESTS)
    (tmp_path / "a.cpp").write_bytes(b"int main() {}\n")
    run = run_on("a.cpp", cwd=tmp_path, env={"OPENSSL_CONF": str(tmp_path / "openssl.cnf")})
    assert_checksum_line(run, "a.cpp", b"int main() {}\n")


# A regular file whose status size (0) says nothing of its content: reading the tool's own
# page map yields eight bytes per page of its address space, hundreds of gigabytes. In an
# address space capped well below that, the read runs out of memory. The sanitizer build
# needs terabytes of address space and reports a failed allocation itself, so it is left out.
@pytest.mark.skipif(SANITIZED, reason="the sanitizer build can't run in a capped address space")
def test_file_larger_than_memory_is_a_read_error():
    run = run_on("/proc/self/pagemap", prefix=["prlimit", f"--as={256 << 20}", "--"],
                 timeout=60)
    assert_failure_line(run, "/proc/self/pagemap",
                        "Błąd odczytu pliku: read /proc/self/pagemap: cannot allocate memory")
