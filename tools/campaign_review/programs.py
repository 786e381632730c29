"""The programs the review runs, found in the build (NE_BUILD_DIR), and what they say of the
platform: the device table (the banner tool's --list-devices), the attachment types and the
limits and codes (the service program's --list-attachment-types and --list-limits), read
once into `Tools` and handed down as one `Platform` value, so that no finding holds a copy
of the platform's tables.

A program's run is bounded in time: the review waits for it in the kernel (waitpid) while a
timer ends it at the bound, so its exit is seen when it happens, not at the next poll.
"""

from __future__ import annotations

import atexit
import json
import os
import plistlib
import select
import signal
import subprocess
import threading
from typing import IO, Any, Sequence

from . import cache
from . import processes
from .platform_tables import Platform
from . import workers

APPEARANCES = ("light", "dark")
# A generous bound on one program's run: the service program's own time limit is 30 s,
# plus its grace; past this the run counts as hung.
PROCESS_TIMEOUT = 120


class ReviewCannotRun(Exception):
    """The review itself cannot run (no build, a program that cannot list its devices)."""


def wait_bounded(process: subprocess.Popen[bytes], timeout: float) -> int | None:
    """`process`'s exit status (negative for a signal), waited for in the kernel; None when
    it ran past `timeout` seconds, and was ended then. The wait is a select on the process's
    pidfd with the bound as its timeout (no thread, no poll); where the kernel has no pidfd,
    a blocking wait that a timer ends at the bound."""
    try:
        pidfd = os.pidfd_open(process.pid)
    except (OSError, AttributeError):
        return _wait_with_timer(process, timeout)
    try:
        ended, _, _ = select.select([pidfd], [], [], timeout)
    finally:
        os.close(pidfd)
    if not ended:
        process.kill()
        process.wait()
        return None
    return process.wait()


def _wait_with_timer(process: subprocess.Popen[bytes], timeout: float) -> int | None:
    expired = threading.Event()

    def expire() -> None:
        expired.set()
        process.kill()

    timer = threading.Timer(timeout, expire)
    timer.daemon = True
    timer.start()
    try:
        status = process.wait()
    finally:
        timer.cancel()
    # A timer that fired as the program ended on its own leaves its status as it was.
    return None if expired.is_set() and status == -signal.SIGKILL else status


def run_bounded(args: Sequence[str], stdout: IO[bytes] | int, stderr: IO[bytes] | int,
                cwd: str | None = None, timeout: float = PROCESS_TIMEOUT) -> int | None:
    """Runs `args` with nothing on its standard input; its status as wait_bounded gives it."""
    process = processes.start(args, stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL,
                              cwd=cwd)
    try:
        return wait_bounded(process, timeout)
    finally:
        processes.forget(process)


def _listed(args: list[str]) -> Any:
    """The JSON document that a program's listing option prints."""
    listed = subprocess.run(args, capture_output=True, check=True, timeout=PROCESS_TIMEOUT)
    return json.loads(listed.stdout)


class Tools:
    """The built programs of `build_dir` and what they list; ReviewCannotRun when one is
    missing or cannot list."""

    def __init__(self, build_dir: str) -> None:
        self.service = os.path.join(
            build_dir, "AttachmentServiceExtension.appex", "AttachmentServiceExtension")
        self.content = os.path.join(build_dir, "ExpandedViewExtension.appex", "ExpandedViewExtension")
        self.banner = os.path.join(build_dir, "NotificationBanner")
        # Only --baseline runs it; a review without one does not need it built.
        self.compare = os.path.join(build_dir, "PictureCompare")
        # The writer's --app-name for the expanded notification's header, if any.
        self.app_name: str | None = None
        for program in (self.service, self.content, self.banner):
            if not os.access(program, os.X_OK):
                raise ReviewCannotRun(f"{program} is not built (NE_BUILD_DIR={build_dir})")
        try:
            devices = subprocess.run([self.banner, "--list-devices"], capture_output=True,
                                     check=True, timeout=PROCESS_TIMEOUT)
            self.device_table: bytes = devices.stdout
            self.devices: list[dict[str, Any]] = json.loads(devices.stdout)
        except (OSError, ValueError, subprocess.SubprocessError) as e:
            raise ReviewCannotRun(f"{self.banner} --list-devices failed: {e}") from None
        # The renderer's own font set: an approved set's manifest records it, so that a
        # changed picture names only a font it was drawn with that differs.
        try:
            self.font_set: list[dict[str, Any]] = _listed([self.banner, "--list-fonts"])
        except (OSError, ValueError, subprocess.SubprocessError) as e:
            raise ReviewCannotRun(f"{self.banner} --list-fonts failed: {e}") from None
        # The attachments are checked against the service program's own table and limits.
        listed: dict[str, Any] = {}
        for listing in ("--list-attachment-types", "--list-limits"):
            try:
                listed[listing] = _listed([self.service, listing])
            except (OSError, ValueError, subprocess.SubprocessError) as e:
                raise ReviewCannotRun(f"{self.service} {listing} failed: {e}") from None
        try:
            self.platform = Platform.from_json({"attachmentTypes": listed["--list-attachment-types"],
                                                "limits": listed["--list-limits"]})
        except ValueError as e:
            raise ReviewCannotRun(f"{self.service} lists what the review cannot read: {e}") from None
        self.appearances = list(APPEARANCES)
        self.categories = extension_categories(os.path.dirname(self.content))

    def fingerprint(self, options: list[Any]) -> cache.Fingerprint:
        """What decides every payload's pictures beside the payload: the build with the
        bundles' files, the device table, the review's own code, which makes the findings,
        and its `options` that change what the programs are given."""
        return cache.Fingerprint(
            [os.path.dirname(self.service), os.path.dirname(self.content), self.banner],
            self.device_table, cache.package_files(), options)


def extension_categories(bundle: str) -> list[str]:
    """The categories the content extension is given, from its Info.plist
    (NSExtension.NSExtensionAttributes.UNNotificationExtensionCategory, a text or a list)."""
    try:
        with open(os.path.join(bundle, "Info.plist"), "rb") as f:
            info = plistlib.load(f)
        named = info["NSExtension"]["NSExtensionAttributes"]["UNNotificationExtensionCategory"]
    except (OSError, plistlib.InvalidFileException, KeyError, TypeError, ValueError):
        return []
    named = [named] if isinstance(named, str) else named
    return [c for c in named if isinstance(c, str)] if isinstance(named, list) else []


class Runner:
    """Runs programs, at most `jobs` at a time across every payload. A program of
    `resident` (its path) runs on a worker of its pool, which stays loaded between runs and
    gives what a one-shot run would; the others start once per run."""

    def __init__(self, jobs: int, resident: Sequence[str] = ()) -> None:
        self._slots = threading.BoundedSemaphore(jobs)
        self.pools = {program: workers.WorkerPool(program, jobs, PROCESS_TIMEOUT)
                      for program in resident}
        if self.pools:
            # Ended and waited for before the review exits, so that none outlives it and
            # their time counts as the review's own.
            atexit.register(self.close)

    def run(self, args: Sequence[str], stdout_path: str, stderr_path: str,
            cwd: str | None = None) -> int | None:
        """The exit status (negative for a signal, None for a run past the time bound)."""
        pool = self.pools.get(args[0]) if cwd is None else None
        with self._slots:
            if pool is not None:
                return pool.run(args, stdout_path, stderr_path)
            with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
                return run_bounded(args, out, err, cwd=cwd)

    def restart(self) -> None:
        """Starts every worker again at its next run: the programs or the bundles changed."""
        for pool in self.pools.values():
            pool.restart()

    def close(self) -> None:
        """Ends the idle workers (a busy one ends when its run is over)."""
        for pool in self.pools.values():
            pool.close()


def resident_programs(tools: Tools, one_shot: bool) -> list[str]:
    """The drawing programs to keep loaded: both, when they have the serving mode and the
    review was not asked to start them once per run."""
    drawing = [tools.banner, tools.content]
    if one_shot or not all(workers.serves(program) for program in drawing):
        return []
    return drawing
