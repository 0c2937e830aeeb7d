#!/usr/bin/python3
"""A dress rehearsal of contest day (tests/e2e/support/rehearsal.py) at each count of
contestants and each link shape, with a report of each and a table of all.

    bench/rehearsal.py [BUILD]          (default build/test-release)
    COUNTS="200 1000 2000" SHAPES="50/20/1 300/0/5" bench/rehearsal.py

BUILD is a build with the test settings (its checksum-submit and checksum-registry). A
shape is DELAY/JITTER/LOSS: the mean delay and its standard deviation in ms and the loss in
percent, each way. Root: it runs itself in a network namespace of its own. Needs nginx-light,
openssl and util-linux (unshare, nsenter).
"""

import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]


def in_private_network():
    """Runs this script again in a network namespace of its own, where only loopback is up."""
    if os.environ.get("REHEARSAL_NETNS") != "1":
        os.environ["REHEARSAL_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable, *sys.argv])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def settings(build):
    """The programs of the test build and the address its tool submits to."""
    cache = (build / "CMakeCache.txt").read_text()
    [url] = re.findall(r"^CHECKSUM_URL:\w+=(.*)$", cache, flags=re.M)
    return {"CHECKSUM_SUBMIT_BIN": str(build / "checksum-submit"),
            "CHECKSUM_REGISTRY_BIN": str(build / "checksum-registry"),
            "CHECKSUM_URL": url}


def seconds(value):
    return f"{value:.2f} s"


def report(outcome, percentile):
    sent = outcome.sent()
    ok = [c for c in sent if c.acknowledged]
    times = outcome.times()
    # The error's cause, without the address every such line names first.
    others = Counter(" ".join(c.result[1].split('": ', 1)[-1].split()[:8]) if c.result
                     else "no message after sending" for c in sent if not c.acknowledged)
    stored = len(outcome.https_rows)
    logged = outcome.nginx_statuses.get("200", 0)
    verdicts = Counter(outcome.verdicts.values())
    right = sum(outcome.verdicts.get(p) == v for p, v in outcome.expected.items())
    print(f"tools that printed OK: {len(ok)} of {len(sent)} that sent "
          f"({100 * len(ok) / len(sent):.1f} %); {len(outcome.contestants) - len(sent)} declined")
    for text, count in others.most_common():
        print(f"  {count} × {text}…")
    if times:
        print(f"from the answer to the closing prompt, the OK ones: median "
              f"{seconds(statistics.median(times))}, p99 {seconds(percentile(times, 0.99))}, "
              f"worst {seconds(times[-1])}")
    declining = [c.cpu for c in outcome.contestants if not c.online and c.cpu is not None]
    sending = [c.cpu for c in ok if c.cpu is not None]
    print("processor time of a tool's whole run, median: declining "
          f"{seconds(statistics.median(declining)) if declining else '–'}, sending with OK "
          f"{seconds(statistics.median(sending)) if sending else '–'}; all the tools "
          f"{seconds(sum(c.cpu for c in outcome.contestants if c.cpu is not None))}, " +
          ", ".join(f"{name} {seconds(used)}" for name, used in outcome.processor.items()))
    print("nginx's log: " + ", ".join(f"{s} × {n}" for s, n in
                                       sorted(outcome.nginx_statuses.items())))
    for message, count in outcome.nginx_errors.most_common(5):
        print(f"  nginx's error log: {count} × {message[:150]}")
    unanswered = outcome.without_acknowledgement()
    print(f"registrations stored over HTTPS: {stored}; nginx's 200s: {logged}; stored "
          f"without a 200 in nginx's log: {stored - logged}; stored without the tool's OK: "
          f"{len(unanswered)}")
    added, present, skipped = outcome.sms_counts
    print(f"SMS export: {added + present + skipped} rows, {present} twice, {skipped} without a "
          f"declaration; import-sms --skip-invalid: {outcome.imports[1][1].decode().strip()}")
    print(f"verify --deadline {outcome.deadline}: " +
          ", ".join(f"{v}: {n}" for v, n in sorted(verdicts.items())) +
          f"; right: {right} of {len(outcome.expected)}")
    print(f"links: {outcome.links}")
    print(f"load (1, 5, 15 min): {outcome.load_before} before, {outcome.load_after} after")
    print("took: " + ", ".join(f"{k} {seconds(v)}" for k, v in outcome.seconds.items()))
    shortfalls = {}
    for what, detail in outcome.shortfalls():
        shortfalls.setdefault(what, []).append(detail)
    print("goal met" if not shortfalls else "SHORT OF THE GOAL:")
    for what, details in shortfalls.items():
        print(f"  {len(details)} × {what}, e.g. {details[0][:200]}")
    return (f"| {outcome.count} | {outcome.shape} | {len(ok)}/{len(sent)} | "
            + (" | ".join(seconds(t) for t in (statistics.median(times),
                                              percentile(times, 0.99), times[-1]))
               if times else "– | – | –")
            + f" | {logged} | {stored} | {stored - logged} | {right}/{len(outcome.expected)} | "
            f"{outcome.load_before} → {outcome.load_after} |")


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE / "build" / "test-release")
    os.environ.update(settings(build.resolve()))
    in_private_network()
    # Stopped, it stops what it started on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
    from support.rehearsal import Shape, percentile, rehearse

    counts = [int(n) for n in os.environ.get("COUNTS", "200 1000 2000").split()]
    shapes = [Shape(*(float(v) for v in s.split("/")))
              for s in os.environ.get("SHAPES", "50/20/1 300/0/5").split()]
    print(f"machine: {os.cpu_count()} cores; build: {build}")
    rows = []
    for shape in shapes:
        for count in counts:
            print(f"\n== {count} contestants, links {shape}")
            with tempfile.TemporaryDirectory(prefix="rehearsal-") as directory:
                rows.append(report(rehearse(directory, count, shape), percentile))
    print("\n| N | link (each way) | OK | median | p99 | worst | nginx 200s | rows stored | "
          "stored, no 200 logged | verdicts right | load (1/5/15 min) before → after |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
