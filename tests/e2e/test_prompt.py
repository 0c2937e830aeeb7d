"""The yes/no questions: answers through a pipe, a file of answers and a pseudo-terminal."""

import os
import select
import subprocess
import time

import pytest

from conftest import CLOSING, CONFIRMATION, TOOL, base_env, run_tool

CONFIRMED = CONFIRMATION + b"\n"
USAGE = f"Usage of {TOOL}:\n".encode()
NO_FILE = "Nie podano żadnego pliku\n".encode()

# With -h the confirmation decides everything visible: yes prints the usage line, no ends
# the run with nothing more; the exit status is 0 either way.
YES = [b"t\n", b"T\n", b"y\n", b"Y\n", b"tak\n", b"Tak\n", b"yes\n", b"t"]
NO = [
    b"\n", b"n\n", b"N\n", b"nie\n", b" t\n", b"\tt\n",
    "ą\n".encode(), "ż".encode(), "Ť\n".encode(), "ｔ\n".encode(),
    b"\xff\n", b"\x80t\n",
    b"\xc1\xb4\n",  # "t" in an overlong two-byte form
    b"\xc4",  # a character cut short by the end of input
    None,  # end of input before any byte
]


@pytest.mark.parametrize("answer,yes", [(a, True) for a in YES] + [(a, False) for a in NO],
                         ids=repr)
def test_answer_through_a_pipe(answer, yes):
    run = run_tool(["-h"], answers=[answer])
    assert (run.stdout, run.stderr, run.status) == (CONFIRMED, USAGE if yes else b"", 0)


def test_file_of_answers_is_taken_by_the_first_question():
    run = run_tool([], stdin_bytes=b"t\n\n")
    assert (run.stdout, run.stderr, run.status) == (
        CONFIRMED + NO_FILE + CLOSING + b"\n", b"", 0)


# The shell hands the tool a regular file as standard input and, once the tool has ended,
# keeps whatever the tool left unread: the same open file, so the same offset.
LEFTOVER = ['{ "$0" "$@"; status=$?; cat >"$REST"; exit $status; } <"$ANSWERS"']


@pytest.mark.parametrize("answers,yes,left", [
    (b"t\n\n", True, b""),
    (b"nie\nt\n", False, b""),
    (b"t\n" + b"\n" * 5000, True, b"\n" * 906),  # one read takes at most 4096 bytes
], ids=["t-enter-enter", "nie-t", "t-and-5000-newlines"])
def test_one_read_per_question(tmp_path, answers, yes, left):
    (tmp_path / "answers").write_bytes(answers)
    run = run_tool(["-h"], prefix=["/bin/sh", "-c"] + LEFTOVER, argv0=TOOL,
                   env={"ANSWERS": str(tmp_path / "answers"), "REST": str(tmp_path / "rest")})
    assert (run.stdout, run.stderr, run.status) == (CONFIRMED, USAGE if yes else b"", 0)
    assert (tmp_path / "rest").read_bytes() == left


class Screen:
    """The tool running while a test watches its output arrive and types between checks:
    over a pseudo-terminal (terminal=True) or over two pipes. Every wait is bounded; used in
    a with-block, which kills a tool that a failed check left running."""

    def __init__(self, args, terminal):
        if terminal:
            control, tty = os.openpty()
            self.keyboard = self.display = control
            child_in = child_out = tty
        else:
            child_in, self.keyboard = os.pipe()
            self.display, child_out = os.pipe()
        self.terminal = terminal
        self.proc = subprocess.Popen([TOOL] + args, stdin=child_in, stdout=child_out,
                                     stderr=subprocess.PIPE, env=base_env(),
                                     start_new_session=True)
        os.close(child_in)
        if child_out != child_in:
            os.close(child_out)
        self.text = b""
        self.ended = False
        self.open_fds = {self.keyboard, self.display}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()
        for fd in self.open_fds:
            os.close(fd)

    def _pull(self, until):
        """Takes what the tool has written, waiting at most until the monotonic `until`."""
        left = until - time.monotonic()
        if self.ended or left <= 0 or not select.select([self.display], [], [], left)[0]:
            return
        try:
            chunk = os.read(self.display, 65536)
        except OSError:  # a terminal whose last user has gone reads as EIO
            chunk = b""
        self.text += chunk
        self.ended = not chunk

    def shows(self, expected, timeout=10):
        """Waits until the screen holds `expected` in full and checks it holds nothing else."""
        until = time.monotonic() + timeout
        while len(self.text) < len(expected) and not self.ended and time.monotonic() < until:
            self._pull(until)
        assert self.text == expected

    def stays(self, seconds=0.3):
        """Checks that for `seconds` the tool writes nothing more and keeps waiting."""
        before = self.text
        until = time.monotonic() + seconds
        while time.monotonic() < until and not self.ended:
            self._pull(until)
        assert (self.text, self.proc.poll()) == (before, None)

    def type(self, data):
        os.write(self.keyboard, data)

    def finish(self, timeout=10):
        """Ends the input of a pipe, waits for the tool to end; returns (status, stderr)."""
        if not self.terminal:
            os.close(self.keyboard)
            self.open_fds.discard(self.keyboard)
        until = time.monotonic() + timeout
        while not self.ended and time.monotonic() < until:
            self._pull(until)
        try:
            status = self.proc.wait(timeout=max(until - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            pytest.fail(f"checksum-submit did not end; screen: {self.text!r}")
        return status, self.proc.stderr.read()


@pytest.mark.parametrize("chunks,yes", [
    ([b"\xc5", b"\xbc\n"], False),  # ż
    ([b"\xe2\x82", b"\xac"], False),  # €, no newline
    ([b"\xf0", b"\x9f", b"\x98\x80\n"], False),  # a four-byte character over three writes
    ([b"\xc5", b"t\n"], False),  # the awaited continuation never comes
    ([b"t"], True),  # decided without waiting for a newline
    ([b"\xff"], False),  # begins no character: nothing to wait for
], ids=repr)
def test_first_character_split_across_writes(chunks, yes):
    with Screen(["-h"], terminal=False) as screen:
        screen.shows(CONFIRMATION)
        for chunk in chunks[:-1]:
            screen.type(chunk)
            screen.stays()
        # The last piece completes the answer while the input stays open.
        screen.type(chunks[-1])
        screen.shows(CONFIRMED)
        assert screen.finish() == (0, USAGE if yes else b"")
        assert screen.text == CONFIRMED


@pytest.mark.parametrize("answer", [b"\n", b"cokolwiek\n", b"x", None], ids=repr)
def test_closing_prompt_waits_for_any_input(answer):
    with Screen([], terminal=False) as screen:
        screen.shows(CONFIRMATION)
        screen.type(b"t\n")
        screen.shows(CONFIRMED + NO_FILE + CLOSING)
        screen.stays()
        if answer is not None:
            screen.type(answer)
            screen.shows(CONFIRMED + NO_FILE + CLOSING + b"\n")
        assert screen.finish() == (0, b"")
        assert screen.text == CONFIRMED + NO_FILE + CLOSING + b"\n"


def terminal(text):
    """How the terminal shows what the tool writes: each newline as carriage return and
    line feed."""
    return text.replace(b"\n", b"\r\n")


# typed at the confirmation, what the screen then shows after the question, standard error.
@pytest.mark.parametrize("typed,echo,stderr", [
    (b"t\n", b"t\r\n\r\n", USAGE),
    (b"Tak\n", b"Tak\r\n\r\n", USAGE),
    (b"\n", b"\r\n\r\n", b""),
    (b"nie\n", b"nie\r\n\r\n", b""),
    (b"\x04", b"\r\n", b""),  # end of input at the start of a line
    (b"t\x04", b"t\r\n", USAGE),  # the line ended by end of input, without Enter
], ids=repr)
def test_terminal_confirmation(typed, echo, stderr):
    with Screen(["-h"], terminal=True) as screen:
        screen.shows(CONFIRMATION)
        screen.stays()
        screen.type(typed)
        assert screen.finish() == (0, stderr)
        assert screen.text == CONFIRMATION + echo


def test_terminal_session_takes_one_line_per_question():
    with Screen([], terminal=True) as screen:
        screen.shows(CONFIRMATION)
        screen.type(b"t\n")
        screen.shows(CONFIRMATION + b"t\r\n\r\n" + terminal(NO_FILE) + CLOSING)
        screen.stays()
        screen.type(b"\n")
        assert screen.finish() == (0, b"")
        assert screen.text == (CONFIRMATION + b"t\r\n\r\n" + terminal(NO_FILE) + CLOSING
                               + b"\r\n\r\n")


def test_terminal_lines_typed_ahead_go_one_to_each_question():
    with Screen([], terminal=True) as screen:
        screen.shows(CONFIRMATION)
        # Both lines wait in the terminal at once; the confirmation must leave the second one
        # for the closing prompt, which then ends the run without another key.
        screen.type(b"t\nkoniec\n")
        assert screen.finish() == (0, b"")
        assert screen.text == (CONFIRMATION + b"t\r\nkoniec\r\n" + b"\r\n" + terminal(NO_FILE)
                               + CLOSING + b"\r\n")
