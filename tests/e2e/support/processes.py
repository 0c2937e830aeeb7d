"""Stopping a child process within a bound, however it answers the signal."""

import signal
import subprocess

# How long a child may take to end after its signal, and again after SIGKILL.
STOP_LIMIT = 20.0


def stop_process(process, sig=signal.SIGTERM, limit=STOP_LIMIT):
    """Sends `sig` to `process` unless it has ended and waits at most `limit` seconds for its
    end; past that kills it and waits as long again. Returns False when it had to be
    killed, True otherwise."""
    if process.poll() is not None:
        return True
    process.send_signal(sig)
    try:
        process.wait(timeout=limit)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=limit)
        return False
