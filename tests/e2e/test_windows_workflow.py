"""The Windows workflow's steps run here as far as Linux can run them: the throwaway CA made
by the step's own commands through a stand-in for Git Bash's path conversion, and
scripts/windows-checks.py against the Linux build with Windows' code page on its standard
output and with a console's screen buffer of Windows' default width."""

import hashlib
import importlib.util
import re
import shlex
import subprocess
from pathlib import Path

import yaml

from conftest import TOOL

ROOT = Path(__file__).resolve().parents[2]
WORKFLOW = ROOT / ".github" / "workflows" / "windows.yml"
CHECKS = ROOT / "scripts" / "windows-checks.py"

# Git Bash (MSYS2) rewrites an argument for a program of Windows' own that looks like a
# POSIX path: one that starts with a single "/", or the value after "=" that does, e.g.
# "/CN=localhost" becomes "C:/Program Files/Git/CN=localhost". These variables turn it off.
NO_CONVERSION = {"MSYS_NO_PATHCONV": "1", "MSYS2_ARG_CONV_EXCL": "*"}
# What an argument that Git Bash would rewrite looks like.
CONVERTED = re.compile(r"^/(?!/)|^[-\w]+=/(?!/)")
GIT_ROOT = "C:/Program Files/Git"

# A stand-in for a Windows program run from Git Bash: the arguments converted as MSYS does
# unless the environment turns that off, then the real program (REAL_PROGRAM).
MSYS_PROGRAM = f"""#!/usr/bin/python3
import os, re, sys
converted = re.compile({CONVERTED.pattern!r})
arguments = sys.argv[1:]
if os.environ.get("MSYS_NO_PATHCONV") != "1" and os.environ.get("MSYS2_ARG_CONV_EXCL") != "*":
    arguments = [converted.sub(lambda m: m.group(0)[:-1] + {GIT_ROOT!r} + "/", a)
                 for a in arguments]
os.execv(os.environ["REAL_PROGRAM"], [os.environ["REAL_PROGRAM"]] + arguments)
"""


def workflow():
    return yaml.safe_load(WORKFLOW.read_text())


def windows_steps():
    return [step for step in workflow()["jobs"]["windows"]["steps"] if "run" in step]


def converted_arguments(step):
    """The arguments of the step's commands that Git Bash would rewrite."""
    if all(step.get("env", {}).get(name) == value for name, value in NO_CONVERSION.items()):
        return []
    script = step["run"].replace("\\\n", " ")
    return [word for line in script.splitlines() for word in shlex.split(line, comments=True)
            if CONVERTED.search(word)]


def test_no_step_hands_git_bash_an_argument_it_would_rewrite():
    found = {step["name"]: converted_arguments(step) for step in windows_steps()}
    assert {name: words for name, words in found.items() if words} == {}


def test_the_throwaway_ca_step_makes_a_ca_and_two_server_certificates(tmp_path):
    """The step's commands through the stand-in for Git Bash: openssl with its arguments
    converted as MSYS would, certutil checking that it is given a CA."""
    (step,) = [step for step in windows_steps() if "certutil" in step["run"]]
    fakes = tmp_path / "fakes"
    fakes.mkdir()
    (fakes / "openssl").write_text(MSYS_PROGRAM)
    (fakes / "certutil").write_text(
        '#!/bin/sh\n[ "$1 $2 $3 $4" = "-addstore -f Root ca.pem" ] || exit 1\n'
        'openssl x509 -in ca.pem -noout -ext basicConstraints | grep -q "CA:TRUE"\n')
    for fake in fakes.iterdir():
        fake.chmod(0o755)
    env = {"PATH": f"{fakes}:/usr/bin:/bin", "REAL_PROGRAM": "/usr/bin/openssl",
           "LANG": "C.UTF-8", **step.get("env", {})}
    work = tmp_path / "work"
    work.mkdir()
    result = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", "-c",
                             step["run"]], cwd=work, env=env, capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    pki = work / "pki"
    for name, subject in (("ca", "checksum-submit windows round trip"),
                          ("server", "localhost"), ("other", "other.test")):
        shown = subprocess.run(["openssl", "x509", "-in", str(pki / f"{name}.pem"), "-noout",
                                "-subject"], capture_output=True, text=True, check=True,
                               timeout=30).stdout
        assert shown.strip() == f"subject=CN = {subject}"
    verified = subprocess.run(["openssl", "verify", "-CAfile", str(pki / "ca.pem"),
                               str(pki / "server.pem"), str(pki / "other.pem")],
                              capture_output=True, text=True, timeout=30)
    assert verified.returncode == 0, verified.stdout + verified.stderr


def windows_checks():
    """scripts/windows-checks.py as a module."""
    found = importlib.util.spec_from_file_location("windows_checks", CHECKS)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_windows_checks_print_through_windows_code_page():
    """On the runner Python writes to a pipe in the ANSI code page, cp1252, which has no
    Polish letters and no block characters."""
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "PYTHONIOENCODING": "cp1252"}
    result = subprocess.run(["/usr/bin/python3", str(CHECKS), "pipes", TOOL], env=env,
                            capture_output=True, timeout=120)
    assert result.returncode == 0 and result.stderr == b"", result.stderr.decode(errors="replace")
    assert result.stdout.endswith(b"pipes: the dialogue is the bytes Linux writes\n")


def console_cells(output, width):
    """The cells of a console's screen buffer after `output` was written to it: each line
    from the start of a row, wrapped onto the next rows past `width`, the rest of its last
    row blank."""
    rows = []
    for line in output.split("\n"):
        rows += [line[i:i + width].ljust(width) for i in range(0, max(len(line), 1), width)]
    return "".join(rows)


def test_console_check_finds_a_checksum_line_wider_than_the_console(tmp_path):
    """conhost's default buffer is 120 columns; the checksum line of a file in the runner's
    temporary folder (C:\\Users\\RUNNER~1\\AppData\\Local\\Temp\\tmp...) is about 135."""
    checks = windows_checks()
    folder = tmp_path / ("t" * 40)
    folder.mkdir()
    path, checksum = checks.solution(folder)
    line = f"{path}: {checksum}"
    assert len(line) > 120
    result = subprocess.run([TOOL, str(path)], input=b"t\nn\n\n", capture_output=True,
                            timeout=60, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    assert result.returncode == 0, result.stderr
    assert checksum == hashlib.sha256(checks.CONTENT).hexdigest()
    screen = checks.Screen(console_cells(result.stdout.decode(), 120), 120)
    assert line in screen
    assert screen.count(checks.INTERNET.rstrip()) == 1
    assert "█" * 45 in screen
    # Text of two lines never meets across their ends.
    assert checks.INTERNET + checks.CLOSING not in screen
