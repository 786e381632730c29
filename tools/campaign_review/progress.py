"""What the review prints while it runs, as each payload's review ends.

On a terminal, standard error shows one line, redrawn in place: payloads done of all,
errors and warnings so far and the time left; standard output gets a payload's own lines
only when it has an error or a warning, printed above that line. Elsewhere (a CI log, a
file, a pipe) every payload gets its lines on standard output as it ends, and nothing
else is written: no carriage return, no terminal control.
"""

from __future__ import annotations

import os
import threading
import time
from typing import Any, Callable, TextIO

from . import findings

CLEAR = "\r\033[K"


def payload_lines(review: dict[str, Any], single: bool) -> list[str]:
    """A payload's lines: what the device shows and its findings (and, for a review of one
    payload, the service extension's trace before them)."""
    lines: list[str] = []
    if single:
        lines.extend(review.get("trace") or [])
        lines.extend("   (host) " + line for line in review.get("hostMessages") or [])
    lines.append(f"{review['name']}: {findings.shows_line(review)}")
    lines.extend(f"  {f['severity']}: {f['message']} [{f['code']}]"
                 for f in review.get("findings") or [])
    lines.extend(f"  the review could not run: {c}" for c in review.get("crashed") or [])
    return lines


def _duration(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60:02d} s"
    return f"{seconds // 3600} h {seconds // 60 % 60:02d} min"


class Progress:
    def __init__(self, total: int, out: TextIO, err: TextIO,
                 clock: Callable[[], float] = time.monotonic) -> None:
        self._total = total
        self._out = out
        self._err = err
        self._clock = clock
        self._started = clock()
        self._done = 0
        self._errors = 0
        self._warnings = 0
        self._lock = threading.Lock()
        self._quiet_out = out.isatty()
        self._live = err.isatty()
        self._shown = False

    def started(self) -> None:
        with self._lock:
            self._draw()

    def finished(self, review: dict[str, Any], single: bool = False) -> None:
        found = review.get("findings") or []
        errors = sum(1 for f in found if f.get("severity") == "error")
        warnings = sum(1 for f in found if f.get("severity") == "warning")
        with self._lock:
            self._done += 1
            self._errors += errors
            self._warnings += warnings
            if single or not self._quiet_out or errors or warnings or review.get("crashed"):
                self._clear()
                self._out.write("".join(line + "\n" for line in payload_lines(review, single)))
                self._out.flush()
            self._draw()

    def close(self) -> None:
        with self._lock:
            self._clear()

    def line(self) -> str:
        """The progress line as it reads now."""
        done, total = self._done, self._total
        text = (f"reviewed {done}/{total} payloads, {self._errors} error(s), "
                f"{self._warnings} warning(s)")
        if 0 < done < total:
            elapsed = self._clock() - self._started
            text += f", about {_duration(elapsed / done * (total - done))} left"
        return text

    def _clear(self) -> None:
        if self._live and self._shown:
            self._err.write(CLEAR)
            self._err.flush()
            self._shown = False

    def _draw(self) -> None:
        if not self._live:
            return
        # A line longer than the terminal would wrap, and the carriage return would then
        # redraw only its last part.
        try:
            width = os.get_terminal_size(self._err.fileno()).columns
        except (OSError, ValueError, AttributeError):
            width = 0
        # A terminal that does not say its size (0 columns) is taken as a common one.
        columns = os.environ.get("COLUMNS", "")
        width = width or (int(columns) if columns.isdigit() else 0) or 100
        self._err.write(CLEAR + self.line()[:max(20, width - 1)])
        self._err.flush()
        self._shown = True
