#!/usr/bin/python3
"""Runs commands side by side and reports wall time and peak resident memory.

Each run is spawned directly (no shell of its own), its standard input fed as the command
asks for it, and measured from the spawn to its end. The commands are run alternately, so
both see the same machine. The peak RSS (the largest of the process and the children it
waited for) comes from one more run of each under GNU time (Debian: time): a child of this
interpreter would inherit its high-water mark.

    measure.py RUNS NAME 'COMMAND' [ANSWERS] -- NAME 'COMMAND' [ANSWERS] ...

COMMAND is split like a shell would split it. ANSWERS, when given, is a list of
"prompt=>answer" items separated by "|": each answer is written once its prompt has
appeared on standard output; without ANSWERS standard input is empty.
"""

import os
import select
import shlex
import statistics
import sys
import tempfile
import time


def run_once(argv, answers):
    stdin_r, stdin_w = os.pipe()
    stdout_r, stdout_w = os.pipe()
    started = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, stdin_r, 0),
                                       (os.POSIX_SPAWN_DUP2, stdout_w, 1),
                                       (os.POSIX_SPAWN_CLOSE, stdin_w),
                                       (os.POSIX_SPAWN_CLOSE, stdout_r)])
    os.close(stdin_r)
    os.close(stdout_w)
    pending = list(answers)
    seen = b""
    if not pending:
        os.close(stdin_w)
    while True:
        ready, _, _ = select.select([stdout_r], [], [], 60)
        if not ready:
            os.kill(pid, 9)
            raise SystemExit(f"{argv[0]} hung")
        chunk = os.read(stdout_r, 65536)
        if not chunk:
            break
        seen += chunk
        while pending and pending[0][0] in seen:
            prompt, answer = pending.pop(0)
            seen = seen[seen.index(prompt) + len(prompt):]
            os.write(stdin_w, answer)
            if not pending:
                os.close(stdin_w)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - started
    os.close(stdout_r)
    if pending:
        os.close(stdin_w)
    if status != 0:
        raise SystemExit(f"{argv[0]} ended with status {status}")
    return wall


def parse(args):
    groups = [[]]
    for arg in args:
        if arg == "--":
            groups.append([])
        else:
            groups[-1].append(arg)
    commands = []
    for name, command, *rest in groups:
        answers = []
        for item in (rest[0].split("|") if rest and rest[0] else []):
            prompt, _, answer = item.partition("=>")
            answers.append((prompt.encode(), answer.encode().decode("unicode_escape").encode()))
        commands.append((name, shlex.split(command), answers))
    return commands


def peak_rss_kib(command, answers):
    with tempfile.NamedTemporaryFile("r") as report:
        run_once(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, answers)
        return int(report.read().split()[-1])


def main():
    runs = int(sys.argv[1])
    commands = parse(sys.argv[2:])
    walls = {name: [] for name, _, _ in commands}
    for _, command, answers in commands:  # warm-up: caches, page cache
        run_once(command, answers)
    for _ in range(runs):
        for name, command, answers in commands:
            walls[name].append(run_once(command, answers) * 1000)
    base = None
    print(f"{'command':<10} {'median ms':>10} {'mean ms':>9} {'min ms':>8} {'peak RSS KiB':>13}"
          f" {'median vs first':>16}")
    for name, command, answers in commands:
        median = statistics.median(walls[name])
        base = base or median
        print(f"{name:<10} {median:>10.2f} {statistics.mean(walls[name]):>9.2f}"
              f" {min(walls[name]):>8.2f} {peak_rss_kib(command, answers):>13}"
              f" {median / base:>15.2f}x")


if __name__ == "__main__":
    main()
