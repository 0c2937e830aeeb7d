"""Start-up: the contest-date check, the command line and its operands, exit statuses."""

import os

import pytest

from conftest import CLOSING, CONFIRMATION, CONTEST_START, TOOL, run_tool

CONFIRMED = CONFIRMATION + b"\n"
CLOSED = CLOSING + b"\n"
NO_FILE = "Nie podano żadnego pliku\n".encode() + CLOSED
MANY_FILES = "Podano więcej niż jeden plik\n".encode() + CLOSED
USAGE = f"Usage of {TOOL}:\n".encode()


def missing(path):
    """What the run prints for an operand that names nothing in the (empty) working folder."""
    return (f"{path}: Błąd odczytu rozmiaru pliku: stat {path}: no such file or directory\n"
            .encode() + CLOSED)


def undefined(name):
    return b"flag provided but not defined: -" + name + b"\n" + USAGE


def bad_syntax(arg):
    return b"bad flag syntax: " + arg + b"\n" + USAGE


# args, standard output after the confirmed question, standard error, exit status.
COMMAND_LINES = [
    ([], NO_FILE, b"", 0),
    (["--"], NO_FILE, b"", 0),
    (["a.cpp", "b.cpp"], MANY_FILES, b"", 0),
    (["a.cpp", "-x"], MANY_FILES, b"", 0),
    (["a.cpp", "-h"], MANY_FILES, b"", 0),
    (["", "-x"], MANY_FILES, b"", 0),
    (["--", "-x"], missing("-x"), b"", 0),
    (["--", "-h"], missing("-h"), b"", 0),
    (["--", "--"], missing("--"), b"", 0),
    (["-"], missing("-"), b"", 0),
    ([""], missing(""), b"", 0),
    (["-h"], b"", USAGE, 0),
    (["-help"], b"", USAGE, 0),
    (["--h"], b"", USAGE, 0),
    (["--help"], b"", USAGE, 0),
    (["-h=1"], b"", USAGE, 0),
    (["--help=yes"], b"", USAGE, 0),
    (["-h="], b"", USAGE, 0),
    (["-h", "-x"], b"", USAGE, 0),
    (["-x"], b"", undefined(b"x"), 2),
    (["--x"], b"", undefined(b"x"), 2),
    (["--x=1"], b"", undefined(b"x"), 2),
    (["-x=a=b"], b"", undefined(b"x"), 2),
    (["-H"], b"", undefined(b"H"), 2),
    (["-hx"], b"", undefined(b"hx"), 2),
    (["-x", "a.cpp"], b"", undefined(b"x"), 2),
    ([b"--\xc5\xbc\xff=h"], b"", undefined(b"\xc5\xbc\xff"), 2),
    (["---x"], b"", bad_syntax(b"---x"), 2),
    (["-=x"], b"", bad_syntax(b"-=x"), 2),
    (["--=x"], b"", bad_syntax(b"--=x"), 2),
    (["---"], b"", bad_syntax(b"---"), 2),
    (["-=", "a.cpp"], b"", bad_syntax(b"-="), 2),
]


@pytest.mark.parametrize("args,stdout,stderr,status", COMMAND_LINES,
                         ids=[repr(case[0]) for case in COMMAND_LINES])
def test_command_line(tmp_path, args, stdout, stderr, status):
    run = run_tool(args, answers=[b"t\n"], cwd=tmp_path)
    assert (run.stdout, run.stderr, run.status) == (CONFIRMED + stdout, stderr, status)


@pytest.mark.parametrize("name", ["checksum-submit", "zpx %s%n tool"])
def test_usage_line_names_the_program_as_invoked(tmp_path, name):
    (tmp_path / "bin").mkdir()
    os.symlink(TOOL, tmp_path / "bin" / name)
    invoked = f"./bin/{name}"
    for args, stderr, status in [
        (["--help"], f"Usage of {invoked}:\n", 0),
        (["-y"], f"flag provided but not defined: -y\nUsage of {invoked}:\n", 2),
    ]:
        run = run_tool(args, answers=[b"t\n"], cwd=tmp_path, argv0=invoked, executable=invoked)
        assert (run.stdout, run.err, run.status) == (CONFIRMED, stderr, status)


# The question belongs to every second after 2022-03-28 00:00:00 UTC and to none before,
# wherever the machine is: TZ strings in POSIX form need no time-zone database.
@pytest.mark.parametrize("tz", ["UTC0", "ZPX-14", "ZPX+12"])
@pytest.mark.parametrize("now,asked", [
    (CONTEST_START - 86400, False),
    (CONTEST_START, False),
    (CONTEST_START + 0.75, False),  # the fraction of the second does not count
    (CONTEST_START + 1, True),
    (4102444800, True),  # 2100-01-01, past 32-bit time
])
def test_confirmation_only_after_the_contest_day_began(tz, now, asked):
    run = run_tool([], answers=[b"t\n"], fake_time=now, env={"TZ": tz})
    expected = (CONFIRMED if asked else b"") + NO_FILE
    assert (run.stdout, run.stderr, run.status) == (expected, b"", 0)


# Starts the tool with standard output a pipe that nobody reads any more, and with SIGPIPE
# at its default action, as a shell pipeline into a program that has quit leaves it.
READER_GONE = [
    "/usr/bin/python3", "-c",
    "import os, signal, sys\n"
    "read_end, write_end = os.pipe()\n"
    "os.close(read_end)\n"
    "os.dup2(write_end, 1)\n"
    "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
    "os.execv(sys.argv[1], sys.argv[1:])\n",
]


@pytest.mark.parametrize("args", [[], ["brak.cpp"]])
def test_run_survives_standard_output_without_reader(tmp_path, args):
    run = run_tool(args, stdin_bytes=b"t\n", prefix=READER_GONE, argv0=TOOL, cwd=tmp_path)
    assert (run.stdout, run.stderr, run.status) == (b"", b"", 0)
