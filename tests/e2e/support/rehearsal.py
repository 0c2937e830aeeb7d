"""A dress rehearsal of contest day, for an end-to-end test and for bench/rehearsal.py.

N contestants, each a real checksum-submit with a solution file of its own, sit in school
networks of SCHOOL_SIZE behind slow, lossy links (support.links); each school is a network
and mount namespace where the server's name resolves to the links' SERVER. All start the
tool, answer the contest question and wait at the question whether to send; then, within
one second, most answer yes and a few no. nginx with the shipped configuration takes the
submissions in front of checksum-registry, as its package runs it. Then every contestant's
SMS goes into a gateway export (most as the tool showed it, some typed by hand, some with a
mistake, some twice, a few late), which import-sms takes, and verify judges every file
against a deadline just after the rush. What each tool printed, nginx's log, the registry's
log and rows, and verify's verdicts are then held against what the rehearsal knows.
"""

import datetime
import hashlib
import json
import os
import random
import re
import resource
import selectors
import subprocess
import sys
import time
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

from conftest import CLOSING, CONFIRMATION, INTERNET, TOOL, base_env
from support.certs import make_pki
from support.libcurl import FLAVOUR, hidden_for
from support.links import SERVER
from support.online import HOST, PORT
from support.registry import Nginx, Registry, run_registry
from support.resolver import private_resolver_prefix

LINKS = Path(__file__).resolve().parent / "links.py"
SCHOOL_SIZE = 50
# Seconds over which the contestants answer yes, in a random order.
RUSH = 1.0
# Seconds from a contestant's yes to the end of the tool's run, past which it has hung: the
# tool's own limit of 30 s for the whole exchange, and ample room for a machine so busy
# running thousands of tools that a tool waits long for the processor before it even starts.
HUNG = 90.0
# Seconds for every tool to reach the question whether to send.
START_LIMIT = 600.0
OFFLINE_EVERY = 10
# What a contestant's SMS is like, and how often.
SMS_KINDS = {"shown": 0.72, "typed": 0.15, "malformed": 0.04, "other checksum": 0.04,
             "late": 0.05}
SHARE_SENT_TWICE = 0.05

RESULT = re.compile(rb"\n(OK! Odpowied\xc5\xba serwera: |B\xc5\x82\xc4\x85d! Odpowied\xc5\xba "
                    rb"serwera: |Wyst\xc4\x85pi\xc5\x82 b\xc5\x82\xc4\x85d: )(.*)\n")
ACKNOWLEDGED = re.compile(r"Zarejestrowano (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC, suma ([0-9a-f]{16})…")
DECLARATION = re.compile(rb"\nsmsto:(\+\d+):(zglaszam ([0-9a-f]+) plik ([0-9a-f]{64}))\n")


@dataclass(frozen=True)
class Shape:
    """A link's delay (mean and standard deviation, each way) and loss (each way)."""

    delay_ms: float
    jitter_ms: float
    loss_percent: float

    def __str__(self):
        jitter = f" ± {self.jitter_ms:g} ms" if self.jitter_ms else ""
        return f"{self.delay_ms:g} ms{jitter}, {self.loss_percent:g} % loss"


@dataclass(eq=False)
class Contestant:
    index: int
    solution: Path
    checksum: str
    online: bool
    sms_kind: str
    sent_twice: bool
    process: subprocess.Popen = None
    output: bytearray = field(default_factory=bytearray)
    replies: int = 0
    answered: float = None  # when it was told whether to send
    finished: float = None  # when it asked for the closing Enter
    hung: bool = False
    ended: bool = False
    cpu: float = None  # the processor time of the tool's whole run, in seconds

    @property
    def questions(self):
        return sum(self.output.count(q) for q in (CONFIRMATION, INTERNET, CLOSING))

    @property
    def school(self):
        return self.index // SCHOOL_SIZE

    @property
    def result(self):
        """(the start of the tool's message after sending, the rest of its line), or None."""
        match = RESULT.search(self.output, self.output.find(INTERNET))
        return (match[1].decode(), match[2].decode(errors="replace")) if match else None

    @property
    def acknowledged(self):
        """The time the registry gave in its answer when this tool printed OK, else None."""
        result = self.result
        match = result and result[0].startswith("OK!") and ACKNOWLEDGED.fullmatch(result[1])
        return match[1] if match and match[2] == self.checksum[:16] else None


def typed(rng, time_hex, checksum):
    """A declaration as a contestant types it from the screen, and the import reads it."""
    return rng.choice([
        f"Zglaszam {time_hex} plik {checksum}",
        f"zgłaszam {time_hex}  plik {checksum.upper()}.",
        f"  ZGLASZAM\t{time_hex} PLIK {checksum} ",
        f"zglaszam 0{time_hex} plik {checksum}.",
    ])


# Late SMS come at most this many seconds after the deadline: the import waits for that
# moment, as it refuses a time received later than itself.
LATE_SMS_SECONDS = 3


def sms_rows(rng, contestant, shown, deadline):
    """The gateway's rows of `contestant`'s SMS: (received_at, sender, text, checksum it
    registers or None when no declaration) each."""
    sender = f"+486{contestant.index:08d}"
    _, text, time_hex, checksum = shown
    kind = contestant.sms_kind
    # One in-time SMS in ten comes in the deadline's very second, which is still in time.
    at = deadline + datetime.timedelta(
        seconds=rng.randint(1, LATE_SMS_SECONDS) if kind == "late" else
        0 if rng.random() < 0.1 else -rng.randint(1, 900))
    if kind == "typed":
        text = typed(rng, time_hex, checksum)
    elif kind == "other checksum":
        digit = rng.randrange(64)
        checksum = checksum[:digit] + ("0" if checksum[digit] != "0" else "1") + \
            checksum[digit + 1:]
        text = f"zglaszam {time_hex} plik {checksum}"
    elif kind == "malformed":
        text = rng.choice([f"zglaszam {time_hex} plik {checksum[:-1]}",
                           f"zglaszam {time_hex} {checksum}"])
        checksum = None
    rows = [(at, sender, text, checksum)]
    if contestant.sent_twice:
        # The gateway reports the same message twice.
        rows.append(rows[0])
    return rows


def csv_field(text):
    return '"' + text.replace('"', '""') + '"'


class Schools:
    """The school networks, each a network and mount namespace held by a waiting shell, and
    the process that links them to this namespace."""

    def __init__(self, directory, count, shape):
        resolver = private_resolver_prefix(Path(directory) / "resolver", {HOST: SERVER},
                                           hidden_for(FLAVOUR))
        self.holders = []
        for _ in range(count):
            holder = subprocess.Popen(["unshare", "--net", *resolver, "sh", "-c",
                                       "echo ready; read -r _"],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.holders.append(holder)
            assert holder.stdout.readline() == b"ready\n", "a school network did not start"
        # A little ahead of the tools, so that the links keep their delays on a busy machine.
        self.links = subprocess.Popen(
            ["nice", "-n", "-5", sys.executable, str(LINKS), str(shape.delay_ms),
             str(shape.jitter_ms), str(shape.loss_percent),
             *(str(holder.pid) for holder in self.holders)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert self.links.stdout.readline() == b"ready\n", "the links did not come up"
        self.figures = None

    def enter(self, school):
        """The command that runs what follows it in `school`'s namespaces."""
        return ["nsenter", "-t", str(self.holders[school].pid), "--net", "--mount", "--"]

    def stop(self):
        if self.figures is None:
            self.links.stdin.close()
            self.figures = self.links.stdout.read().decode().strip()
            self.links.wait(timeout=30)
            for holder in self.holders:
                holder.stdin.close()
                holder.wait(timeout=30)


def spawn(contestants, schools, env):
    for contestant in contestants:
        contestant.process = subprocess.Popen(
            [*schools.enter(contestant.school), TOOL, str(contestant.solution)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
            bufsize=0)


def drive(contestants, until, limit, answer):
    """Reads every tool's output and answers each question once `answer(contestant, now)`
    gives the bytes to write (None leaves it for later), until `until(contestant)` holds for
    all or `limit` seconds pass. Kills a tool that has not ended HUNG seconds after its
    answer to the question whether to send."""
    selector = selectors.DefaultSelector()
    for contestant in contestants:
        if not contestant.ended:
            selector.register(contestant.process.stdout, selectors.EVENT_READ, contestant)
    pending = {c for c in contestants if c.replies < c.questions}
    deadline = time.monotonic() + limit
    next_look = 0
    while True:
        now = time.monotonic()
        if now >= next_look:
            if all(until(c) for c in contestants) or now > deadline:
                break
            for contestant in contestants:
                if contestant.answered and contestant.finished is None and \
                        now - contestant.answered > HUNG and not contestant.hung:
                    contestant.hung = True
                    contestant.process.kill()
            next_look = now + 0.1
        for key, _ in selector.select(timeout=0.005):
            contestant = key.data
            chunk = os.read(key.fileobj.fileno(), 65536)
            if not chunk:
                selector.unregister(key.fileobj)
                key.fileobj.close()
                contestant.ended = True
                _, status, usage = os.wait4(contestant.process.pid, 0)
                contestant.process.returncode = os.waitstatus_to_exitcode(status)
                contestant.cpu = usage.ru_utime + usage.ru_stime
                continue
            contestant.output += chunk
            if contestant.replies < contestant.questions:
                pending.add(contestant)
        now = time.monotonic()
        for contestant in list(pending):
            reply = answer(contestant, now)
            if reply is None:
                continue
            pending.discard(contestant)
            contestant.replies += 1
            try:
                contestant.process.stdin.write(reply)
            except BrokenPipeError:
                pass
            if contestant.output.endswith(CLOSING):
                contestant.finished = now
                contestant.process.stdin.close()
    selector.close()


def processor_seconds(pid, children=False):
    """The processor time process `pid` has used so far, and that of its children."""
    stat = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    used = (int(stat[11]) + int(stat[12])) / os.sysconf("SC_CLK_TCK")
    if children:
        for child in Path(f"/proc/{pid}/task/{pid}/children").read_text().split():
            used += processor_seconds(int(child))
    return used


def load():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


@dataclass
class Outcome:
    count: int
    shape: Shape
    load_before: str
    load_after: str
    contestants: list
    nginx_statuses: dict
    nginx_errors: Counter  # the messages of nginx's error log, each with its count
    registry_200s: set  # the checksums' first 16 digits, from the registry's log
    https_rows: list  # the checksums of the HTTPS rows stored
    imports: list  # (exit status, standard output, standard error) of each import-sms run
    malformed_lines: list  # the export's lines that hold no declaration
    sms_counts: tuple  # what the second import must say: added, already there, skipped
    verdicts: dict  # path -> verify's verdict
    expected: dict  # path -> the verdict the rehearsal expects
    deadline: str
    links: str
    seconds: dict  # what took how long: the tools' start, the rush, import-sms, verify
    processor: dict  # processor seconds of nginx and the registry over the whole run

    def sent(self):
        return [c for c in self.contestants if c.online]

    def times(self):
        return sorted(c.finished - c.answered for c in self.sent() if c.acknowledged)

    def without_acknowledgement(self):
        """Contestants whose registration the registry stored but whose tool printed no OK:
        their answer was lost on the way back or came too late."""
        stored = set(self.https_rows)
        return [c for c in self.sent() if c.checksum in stored and not c.acknowledged]

    def shortfalls(self):
        """What fell short of the goal, as (what, who and how) pairs: each tool that sent
        printed OK within its limits, nothing acknowledged is missing, every verdict is
        right. A tool that got no answer is named with its error: over a lossy link it may
        be the network's doing."""
        problems = []
        stored = set(self.https_rows)
        for c in self.contestants:
            result = c.result
            name = f"contestant {c.index} (school {c.school + 1})"
            last = bytes(c.output).decode(errors="replace").splitlines()[-1:]
            if c.hung or c.finished is None:
                problems.append((f"no end within {HUNG:g} s of the answer",
                                 f"{name}, last line {last}"))
            elif not c.online:
                if result is not None:
                    problems.append(("declined, but sent", f"{name}: {result}"))
            elif result is None:
                problems.append(("no message after sending", f"{name}, last line {last}"))
            elif result[0].startswith("Błąd!"):
                problems.append(("the server refused", f"{name}: {result[1]}"))
            elif result[0].startswith("Wystąpił"):
                problems.append(("no answer", f"{name}: {result[1]}"))
            elif not c.acknowledged:
                problems.append(("OK for another registration", f"{name}: {result[1]}"))
            if b"Sanitizer" in c.output or b"runtime error:" in c.output:
                problems.append(("a sanitizer's report", f"{name}, last line {last}"))
            if c.acknowledged and c.checksum not in stored:
                problems.append(("acknowledged, not stored", f"{name} at {c.acknowledged}"))
            if not c.online and c.checksum in stored:
                problems.append(("declined, but stored", name))
        ok = self.nginx_statuses.get("200", 0)
        if ok > len(self.https_rows):
            problems.append(("nginx's 200s without a row",
                             f"{ok} 200s, {len(self.https_rows)} rows"))
        if {row[:16] for row in self.https_rows} != self.registry_200s:
            problems.append(("the registry's logged 200s are not its rows", ""))
        if len(self.https_rows) != len(stored):
            problems.append(("a registration stored twice", ""))
        problems += self.import_shortfalls()
        problems += [("a wrong verdict", f"{path}: {self.verdicts.get(path)!r}, expected "
                      f"{verdict!r}") for path, verdict in self.expected.items()
                     if self.verdicts.get(path) != verdict]
        return problems

    def import_shortfalls(self):
        """import-sms must refuse the export naming exactly its lines without a declaration,
        then with --skip-invalid add every distinct declaration once."""
        (refused, _, listing), (status, summary, error) = self.imports
        listed = [int(n) for n in re.findall(r": wiersz (\d+): ", listing.decode())]
        problems = []
        if listed != self.malformed_lines or refused != (1 if self.malformed_lines else 0):
            problems.append(("import-sms listed other lines",
                             f"{listed}, exit status {refused}; the export's malformed lines "
                             f"are {self.malformed_lines}"))
        added, present, skipped = self.sms_counts
        expected = (f"Dodano zgłoszeń: {added}, już były w bazie: {present}, "
                    f"pominięto wierszy: {skipped}\n")
        if status != 0 or summary.decode() != expected:
            problems.append(("import-sms --skip-invalid said otherwise",
                             f"status {status}, {(summary + error).decode()!r}, expected "
                             f"{expected!r}"))
        return problems


def percentile(values, share):
    return values[min(len(values) - 1, int(len(values) * share))] if values else float("nan")


def rehearse(directory, count, shape, seed=27):
    """Runs a rehearsal of `count` contestants in `directory` (root, in a network namespace
    of the caller's own, where the tool's port is free) and returns its Outcome."""
    directory = Path(directory)
    rng = random.Random(seed)
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
    solutions = directory / "rozwiązania"
    solutions.mkdir(parents=True)
    contestants = []
    kinds, weights = zip(*SMS_KINDS.items())
    for index in range(count):
        data = (f"// zawodnik {index}\n#include <cstdio>\nint main() {{ std::puts(\"{index}\"); }}\n"
                ).encode()
        path = solutions / f"zawodnik-{index:04d}.cpp"
        path.write_bytes(data)
        # Every tenth contestant sends no checksum online; their SMS go through the kinds
        # in turn, so that even a small rehearsal meets every verdict.
        online = index % OFFLINE_EVERY != OFFLINE_EVERY - 1
        kind = rng.choices(kinds, weights)[0] if online else \
            kinds[::-1][index // OFFLINE_EVERY % len(kinds)]
        contestants.append(Contestant(index, path, hashlib.sha256(data).hexdigest(), online,
                                      kind, sent_twice=rng.random() < SHARE_SENT_TWICE))
    pki = make_pki(directory / "pki", HOST)
    seconds = {}
    processor = {}
    load_before = load()
    registry = Registry(directory / "registry", args=["--trusted-proxy", "127.0.0.1"])
    nginx = schools = None
    try:
        schools = Schools(directory / "schools", (count + SCHOOL_SIZE - 1) // SCHOOL_SIZE, shape)
        nginx = Nginx(directory / "nginx", PORT, registry.port, pki.server, address=SERVER)
        env = base_env({"SSL_CERT_FILE": str(pki.ca_file)})
        started = time.monotonic()
        spawn(contestants, schools, env)
        drive(contestants, lambda c: c.output.endswith(INTERNET) or c.ended, START_LIMIT,
              lambda c, now: b"t\n" if c.output.endswith(CONFIRMATION) else None)
        seconds["start"] = time.monotonic() - started
        order = rng.sample(contestants, len(contestants))
        rush = time.monotonic() + 0.1
        at = {c.index: rush + RUSH * i / len(order) for i, c in enumerate(order)}

        def answer(contestant, now):
            if contestant.output.endswith(CLOSING):
                return b"\n"
            if not contestant.output.endswith(INTERNET) or now < at[contestant.index]:
                return None
            contestant.answered = now
            return b"t\n" if contestant.online else b"n\n"

        drive(contestants, lambda c: c.ended, HUNG + RUSH + 10, answer)
        seconds["rush"] = time.monotonic() - rush
        processor["nginx"] = processor_seconds(nginx.process.pid, children=True)
        processor["checksum-registry"] = processor_seconds(registry.process.pid)
    finally:
        for contestant in contestants:
            if contestant.process and contestant.process.poll() is None:
                contestant.hung = True
                contestant.process.kill()
                contestant.process.wait()
        if schools:
            schools.stop()
        if nginx:
            nginx.stop()
        registry.stop()
    load_after = load()

    statuses = {}
    for line in (directory / "nginx" / "access.log").read_text().splitlines():
        status = line.split('"')[2].split()[0]
        statuses[status] = statuses.get(status, 0) + 1
    # What nginx says went wrong, without the time, process and connection of each line and
    # the request's details after them.
    nginx_errors = Counter(
        re.sub(r"^\S+ \S+ \[\w+\] \d+#\d+: (\*\d+ )?", "", line).split(", client:")[0]
        for line in (directory / "nginx" / "error.log").read_text().splitlines())
    registry_200s = {line.split(" ")[3] for line in registry.log_lines()
                     if line.split(" ")[2] == "200"}
    deadline = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) + \
        datetime.timedelta(seconds=1)

    rows = []
    for contestant in contestants:
        shown = DECLARATION.search(contestant.output)
        assert shown, f"contestant {contestant.index}: no SMS declaration shown"
        rows += [(r, contestant) for r in sms_rows(rng, contestant, (
            shown[1].decode(), shown[2].decode(), shown[3].decode(), shown[4].decode()),
            deadline)]
    rng.shuffle(rows)
    valid = [(at_time, sender, checksum) for (at_time, sender, _, checksum), _ in rows
             if checksum is not None]
    sms_counts = (len(set(valid)), len(valid) - len(set(valid)), len(rows) - len(valid))
    export = directory / "bramka.csv"
    lines = ["received_at,sender,text"]
    malformed_lines = []
    for number, ((at_time, sender, text, checksum), _) in enumerate(rows, start=2):
        lines.append(f"{at_time:%Y-%m-%dT%H:%M:%SZ},{sender},{csv_field(text)}")
        if checksum is None:
            malformed_lines.append(number)
    export.write_text("\r\n".join(lines) + "\r\n")

    db = str(registry.db)
    last_sms = deadline + datetime.timedelta(seconds=LATE_SMS_SECONDS)
    time.sleep(max(0.0, (last_sms - datetime.datetime.now(datetime.timezone.utc)).total_seconds()
                   + 1))
    started = time.monotonic()
    imports = []
    for options in ([], ["--skip-invalid"]):
        run = run_registry(["import-sms", "--db", db, *options, str(export)], timeout=600)
        imports.append((run.returncode, run.stdout, run.stderr))
    seconds["import"] = time.monotonic() - started
    stored = json.loads(run_registry(["export", "--db", db, "--format", "json"],
                                     timeout=600).stdout)
    https_rows = [row["sha256"] for row in stored if row["channel"] == "https"]

    deadline_text = f"{deadline:%Y-%m-%dT%H:%M:%SZ}"
    started = time.monotonic()
    run = run_registry(["verify", "--db", db, "--deadline", deadline_text, "--json",
                        *(str(c.solution) for c in contestants)], timeout=600)
    seconds["verify"] = time.monotonic() - started
    verdicts = {f["path"]: f["verdict"] for f in json.loads(run.stdout)["files"]}

    # What the rehearsal knows: what each tool printed, what the registry answered (its log),
    # and the SMS it wrote into the export.
    expected = {}
    for contestant in contestants:
        sms = [at_time for (at_time, _, _, checksum), c in rows
               if c is contestant and checksum == contestant.checksum]
        https = contestant.acknowledged or contestant.checksum[:16] in registry_200s
        if https or any(t <= deadline for t in sms):
            expected[str(contestant.solution)] = "w terminie"
        elif sms:
            expected[str(contestant.solution)] = "po terminie"
        else:
            expected[str(contestant.solution)] = "brak zgłoszenia"

    return Outcome(count, shape, load_before, load_after, contestants, statuses, nginx_errors,
                   registry_200s, https_rows, imports, malformed_lines, sms_counts, verdicts,
                   expected, deadline_text, schools.figures, seconds, processor)
