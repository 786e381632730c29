"""Every program the review starts, each in a process group of its own, so that the review
can end them all when it is ended itself (SIGTERM, SIGINT, SIGHUP): a program left running
with parent 1 would go on writing into the review's folder after its lock is free.

    process = start([program, ...], stdout=..., ...)   # subprocess.Popen's arguments
    ...
    forget(process)                                    # once it has been waited for
    end_all()                                          # no program starts after this one

Once end_all has run, start raises Ending: what a review thread would start next is not
started. Safe to call from any thread.
"""

from __future__ import annotations

import os
import signal
import subprocess
import threading
import time
from typing import Any, Sequence

# How long the programs have to end on SIGTERM before they are killed.
GRACE_SECONDS = 1.0

_lock = threading.Lock()
_running: set[subprocess.Popen[bytes]] = set()
_ending = False


class Ending(Exception):
    """The review is being ended by a signal: no program starts."""


def start(args: Sequence[str], **options: Any) -> subprocess.Popen[bytes]:
    """subprocess.Popen(args, **options) in a new process group, kept until forget()."""
    with _lock:
        if _ending:
            raise Ending("the review is ending: no program starts")
        process: subprocess.Popen[bytes] = subprocess.Popen(list(args), process_group=0,
                                                            **options)
        _running.add(process)
    return process


def forget(process: subprocess.Popen[bytes]) -> None:
    with _lock:
        _running.discard(process)


def end_all() -> None:
    """Ends every program started and not yet forgotten, with its process group: SIGTERM,
    then SIGKILL for what has not ended within GRACE_SECONDS. No program starts after."""
    global _ending
    with _lock:
        _ending = True
        running = [p for p in _running if p.poll() is None]
    for process in running:
        _signal_group(process, signal.SIGTERM)
    deadline = time.monotonic() + GRACE_SECONDS
    for process in running:
        try:
            process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    for process in running:
        if process.poll() is None:
            _signal_group(process, signal.SIGKILL)


def _signal_group(process: subprocess.Popen[bytes], number: int) -> None:
    try:
        os.killpg(process.pid, number)
    except (ProcessLookupError, PermissionError):
        pass
