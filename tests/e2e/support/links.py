"""Slow, lossy links between network namespaces, emulated in user space.

This machine's kernel has no netem (CONFIG_NET_SCH_NETEM is off and there are no modules), so
the links are TUN devices and one process that carries the packets between them: each
network namespace given gets a device `uplink` with the address 10.27.K.2 (K counting from
1) and a route to SERVER; the namespace of this process gets a device `schoolK` with a
route to 10.27.K.0/24, and SERVER on its loopback interface. Each packet, either way, is
lost with the given probability, or else sent on after a delay drawn from a normal
distribution (its mean and standard deviation given, never below zero), in the order it came:
a queue, not a reordering link. Run as

    python3 links.py DELAY_MS JITTER_MS LOSS_PERCENT PID...

as root in the namespace where the server listens, each PID a process in one of the
namespaces to link. It prints "ready" once the links are up, carries packets until its
standard input ends, then prints one line of figures: packets carried and lost, its
processor time, and how late they left against their drawn time (median, p99 and worst, in
ms), which is what the machine's load added to the links. Standard library only.
"""

import ctypes
import fcntl
import heapq
import os
import random
import resource
import select
import statistics
import struct
import subprocess
import sys
import time

SERVER = "10.27.0.1"
UPLINK = "uplink"
TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
CLONE_NEWNET = 0x40000000


def _setns(namespace):
    """Moves this thread into the network namespace open as the file `namespace`."""
    if ctypes.CDLL(None, use_errno=True).setns(namespace.fileno(), CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), f"setns {namespace.name}")


def _tun(name):
    """A TUN device `name` in this thread's network namespace, and its open descriptor."""
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH22x", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def _ip(*commands, pid=None):
    enter = ["nsenter", f"--net=/proc/{pid}/ns/net"] if pid else []
    for command in commands:
        subprocess.run([*enter, "ip", *command.split()], check=True, timeout=30)


def open_links(pids):
    """Pairs of descriptors (here, there) of the links to the namespaces of `pids`."""
    _ip("link set lo up", f"address replace {SERVER}/32 dev lo")
    links = []
    home = open("/proc/self/ns/net", "rb")
    for index, pid in enumerate(pids):
        here_name = f"school{index + 1}"
        here = _tun(here_name)
        with open(f"/proc/{pid}/ns/net", "rb") as school:
            _setns(school)
        there = _tun(UPLINK)
        _setns(home)
        _ip(f"link set {here_name} up", f"route add 10.27.{index + 1}.0/24 dev {here_name}")
        _ip("link set lo up", f"link set {UPLINK} up",
            f"address add 10.27.{index + 1}.2/32 dev {UPLINK}",
            f"route add {SERVER}/32 dev {UPLINK}", pid=pid)
        links.append((here, there))
    home.close()
    return links


def carry(links, delay, jitter, loss):
    """Carries packets both ways on `links` until standard input ends; returns the figures."""
    poller = select.epoll()
    # Where a packet read from each descriptor goes, and when the last one there leaves.
    route = {}
    for here, there in links:
        route[here] = there
        route[there] = here
    departures = {fd: 0.0 for fd in route}
    for fd in route:
        poller.register(fd, select.EPOLLIN)
    poller.register(sys.stdin.fileno(), select.EPOLLIN)
    queue = []
    sequence = 0
    carried = lost = 0
    late = []
    while True:
        timeout = max(queue[0][0] - time.monotonic(), 0) if queue else -1
        for fd, _ in poller.poll(timeout):
            if fd == sys.stdin.fileno():
                if not os.read(fd, 4096):
                    return carried, lost, late
                continue
            while True:
                try:
                    packet = os.read(fd, 65536)
                except BlockingIOError:
                    break
                if random.random() < loss:
                    lost += 1
                    continue
                target = route[fd]
                due = max(departures[target],
                          time.monotonic() + max(random.gauss(delay, jitter), 0.0))
                departures[target] = due
                heapq.heappush(queue, (due, sequence, target, packet))
                sequence += 1
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            due, _, target, packet = heapq.heappop(queue)
            try:
                os.write(target, packet)
            except OSError:
                lost += 1
                continue
            carried += 1
            late.append(now - due)


def figures(carried, lost, late):
    usage = resource.getrusage(resource.RUSAGE_SELF)
    text = (f"packets carried: {carried}, lost: {lost}, processor time "
            f"{usage.ru_utime + usage.ru_stime:.2f} s")
    if not late:
        return text
    late = sorted(late)
    p99 = late[min(len(late) - 1, int(len(late) * 0.99))]
    return (f"{text}; late against the drawn delay: median {statistics.median(late) * 1000:.1f}"
            f" ms, p99 {p99 * 1000:.1f} ms, worst {late[-1] * 1000:.1f} ms")


def main():
    delay, jitter, loss = (float(value) for value in sys.argv[1:4])
    links = open_links([int(pid) for pid in sys.argv[4:]])
    print("ready", flush=True)
    print(figures(*carry(links, delay / 1000, jitter / 1000, loss / 100)), flush=True)


if __name__ == "__main__":
    main()
