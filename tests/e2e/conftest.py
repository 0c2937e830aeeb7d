"""Harness for end-to-end tests: runs the built checksum-submit as a contestant would."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import threading
import time

import pytest

# The `database` fixture of the registry's tests, and the PostgreSQL servers behind it.
pytest_plugins = ("support.databases",)

TOOL = os.environ.get("CHECKSUM_SUBMIT_BIN", "")
CHECKSUM_URL = os.environ.get("CHECKSUM_URL", "")
SMS_NUMBER = os.environ.get("SMS_NUMBER", "")

CONFIRMATION = (
    "Ta aplikacja służy do wysyłania rozwiązań rozwiązań na II etap 16. ZPX. "
    "Czy to poprawny konkurs? [t/N] > "
).encode()
INTERNET = "Czy wysłać przez Internet? [t/N] > ".encode()
CLOSING = "Aby zakończyć pracę programu naciśnij enter".encode()
QUESTIONS = (CONFIRMATION, INTERNET, CLOSING)

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
# Unix time of the contest day's start, 2022-03-28 00:00:00 UTC.
CONTEST_START = 1648425600


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: waits for one of the tool's time limits")
    if not TOOL or not os.access(TOOL, os.X_OK):
        raise pytest.UsageError("CHECKSUM_SUBMIT_BIN must name the built checksum-submit")


def base_env(extra=None, fake_time=None):
    """A clean environment: no proxy variables leak in from the machine running the tests."""
    env = {
        "PATH": "/usr/bin:/bin",
        "LANG": "C.UTF-8",
        # The sanitizer runtime refuses to start behind libfaketime's LD_PRELOAD otherwise.
        "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=1",
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
    }
    if fake_time is not None:
        env["LD_PRELOAD"] = FAKETIME_LIB
        env["FAKETIME_FMT"] = "%s"
        # A number without "@" stops the clock at that second; with "@" it runs on from there.
        env["FAKETIME"] = str(fake_time)
        env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
    if extra:
        env.update(extra)
    return env


class Run:
    def __init__(self, stdout, stderr, status):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status

    @property
    def out(self):
        return self.stdout.decode("utf-8", errors="surrogateescape")

    @property
    def err(self):
        return self.stderr.decode("utf-8", errors="surrogateescape")


def run_on_terminal(argv, typed, env, timeout=20, translate_newlines=False, columns=None,
                    typed_after=b"", keep_carriage_returns=False):
    """Everything written to a pseudo-terminal that is the standard input and output of
    `argv`, with `typed` already waiting there as lines; the run must end with status 0 and
    nothing on standard error. The terminal never echoes, and it turns the newlines written
    into CR LF only with `translate_newlines`, so otherwise the bytes read are exactly the
    bytes written. With `columns` the terminal says it is that wide (and 24 rows high);
    without, it says nothing of its size, as a new pseudo-terminal does. With
    `typed_after`, `typed` waits until the output holds that text (for a console that drops
    what was typed before it started), and with `keep_carriage_returns` a typed CR reaches
    the program as it is, as Enter does on a console, instead of as a line feed."""
    control, tty = os.openpty()
    if columns is not None:
        fcntl.ioctl(tty, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    attributes = termios.tcgetattr(tty)
    if not translate_newlines:
        attributes[1] &= ~termios.OPOST
    attributes[3] &= ~termios.ECHO
    if keep_carriage_returns:
        attributes[0] &= ~termios.ICRNL
    termios.tcsetattr(tty, termios.TCSANOW, attributes)
    proc = subprocess.Popen(argv, stdin=tty, stdout=tty, stderr=subprocess.PIPE, env=env,
                            start_new_session=True)
    os.close(tty)
    output = b""
    deadline = time.monotonic() + timeout
    try:
        if not typed_after:
            os.write(control, typed)
        while True:
            left = deadline - time.monotonic()
            assert left > 0, f"{argv[-2:]} did not finish; output so far: {output!r}"
            if not select.select([control], [], [], min(left, 0.2))[0]:
                # Helpers that outlive the program may hold the terminal open (Wine's).
                if proc.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(control, 65536)
            except OSError:  # the terminal's last user has gone
                break
            if not chunk:
                break
            output += chunk
            if typed_after and typed_after in output:
                os.write(control, typed)
                typed_after = b""
        assert proc.wait(timeout=max(deadline - time.monotonic(), 0.1)) == 0
        # What is there once the program has ended: Wine's helpers keep the pipe open.
        os.set_blocking(proc.stderr.fileno(), False)
        assert (proc.stderr.read() or b"") == b""
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stderr.close()
        os.close(control)
    return output


def count_questions(data):
    return sum(data.count(q) for q in QUESTIONS)


def run_tool(args, answers=(), stdin_bytes=None, env=None, fake_time=None, timeout=20,
             argv0=None, cwd=None, prefix=(), executable=None, pass_fds=(), on_question=None):
    """Runs the tool and answers its questions one at a time.

    Each item of `answers` is written only after one more question has appeared on standard
    output; None closes standard input at that question instead. Once the answers are used
    up, standard input is closed. With `stdin_bytes`, all of it is written at once before the
    run and standard input is closed: the way a file of answers arrives. The whole run is
    bounded by `timeout` seconds; past it the tool is killed and the test fails.
    `pass_fds` are descriptors the tool inherits under their own numbers, so that a path
    such as /dev/fd/N names one of them (the way a shell's process substitution does).
    `on_question(index, pid)`, when given, is called while the tool waits at each question
    that gets an answer, before the answer is written.
    """
    program = executable or TOOL
    argv = list(prefix) + [argv0 if argv0 is not None else program] + list(args)
    start = time.monotonic()
    proc = subprocess.Popen(
        argv,
        executable=None if prefix else program,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=base_env(env, fake_time),
        cwd=cwd,
        pass_fds=pass_fds,
    )
    out = bytearray()
    err = bytearray()
    changed = threading.Condition()

    def pump(stream, sink):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            with changed:
                if not chunk:
                    changed.notify_all()
                    return
                sink.extend(chunk)
                changed.notify_all()

    readers = [threading.Thread(target=pump, args=(proc.stdout, out), daemon=True),
               threading.Thread(target=pump, args=(proc.stderr, err), daemon=True)]
    for reader in readers:
        reader.start()

    deadline = start + timeout

    def remaining():
        left = deadline - time.monotonic()
        if left <= 0:
            proc.kill()
            proc.wait()
            pytest.fail(f"checksum-submit did not finish within {timeout} s; output so far:\n"
                        f"{bytes(out)!r}\n{bytes(err)!r}")
        return left

    try:
        if stdin_bytes is not None:
            proc.stdin.write(stdin_bytes)
        else:
            for index, answer in enumerate(answers):
                with changed:
                    while count_questions(out) <= index and proc.poll() is None:
                        changed.wait(min(remaining(), 0.05))
                if proc.poll() is not None or answer is None:
                    break
                if on_question is not None:
                    on_question(index, proc.pid)
                proc.stdin.write(answer)
                proc.stdin.flush()
        proc.stdin.close()
    except BrokenPipeError:
        pass
    while proc.poll() is None:
        try:
            proc.wait(timeout=min(remaining(), 0.5))
        except subprocess.TimeoutExpired:
            pass
    for reader in readers:
        reader.join(timeout=max(remaining(), 0.1))
    proc.stdout.close()
    proc.stderr.close()
    return Run(bytes(out), bytes(err), proc.returncode)


def wait_until(condition, what, limit=15.0, interval=0.02):
    """Polls `condition` until it holds, for at most `limit` seconds; past that the test fails
    naming `what` it waited for. Returns the condition's last (true) value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"waited {limit} s for {what} in vain")
        time.sleep(interval)


@pytest.fixture
def tool():
    return TOOL


@pytest.fixture
def start():
    """Starts peers for the test (start(SomeServer(...)), start(Registry(...))): anything with
    a stop(); stops them afterwards, in reverse order."""
    started = []

    def register(peer):
        started.append(peer)
        return peer

    yield register
    for peer in reversed(started):
        peer.stop()


def pytest_collection_modifyitems(config, items):
    if os.environ.get("QUICK") != "1":
        return
    skip = pytest.mark.skip(reason="QUICK=1 skips the tests that wait for time limits")
    for item in items:
        if "slow" in item.keywords:
            item.add_marker(skip)
