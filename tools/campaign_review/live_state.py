"""What the live review holds between the page's requests: the folder's payloads, the
drawings made of a writer's edits (each the batch review's drawing of a payload), the
saves, and what changed on disk. live.py serves it over HTTP.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import hashlib
import os
import shutil
import stat
import tempfile
import threading
from typing import Any, Callable

from . import inputs
from .records import read_regular_file, write_atomically
from .text import escaped, file_name

# The page's requests carry at most one payload, which the review reads up to this size.
MAX_PAYLOAD_BYTES = inputs.MAX_PAYLOAD_BYTES
# How long a stopping server waits for the drawings under way (each program's run is
# bounded well below it) before it removes their folder.
CLOSE_WAIT_SECONDS = 150
# The drawings kept for each payload: the page may still be loading the pictures of one
# that several newer ones (each lane's, one an edit) have followed by the time it asks.
KEPT_DRAWINGS = 16
# The largest file the server sends: a picture of the largest screen is well below it.
MAX_SERVED_BYTES = 64 << 20
KINDS = ("banner", "notification")


class Refused(Exception):
    """A request the server does not answer; `status` is its HTTP status."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


def payload_text(document: dict[str, Any]) -> bytes:
    """The payload's bytes from a request, within the review's intake bound."""
    text = document.get("text")
    if not isinstance(text, str):
        raise Refused(400, "the request has no payload text")
    data = text.encode("utf-8", "surrogatepass")
    if len(data) > MAX_PAYLOAD_BYTES:
        raise Refused(413, f"the payload is larger than {MAX_PAYLOAD_BYTES} bytes (the "
                           "review's limit)")
    return data


def version_of(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def save_payload(path: str, data: bytes) -> None:
    """Replaces the payload file at `path` (a regular file, not a link) whole with `data`,
    keeping its permissions; refused when its PATH.part is in the way, which is the writer's."""
    before = os.lstat(path)
    if not stat.S_ISREG(before.st_mode):
        raise OSError(f"{file_name(path)} is not a regular file")
    if os.path.lexists(path + ".part"):
        raise OSError(f"{file_name(path + '.part')} is in the way")
    write_atomically(path, data, mode=stat.S_IMODE(before.st_mode))


def error_place(message: str, name: str) -> dict[str, int] | None:
    """The line and column of a payload-json finding's message ("NAME:LINE:COLUMN: ...")."""
    if not message.startswith(name + ":"):
        return None
    line, _, rest = message[len(name) + 1:].partition(":")
    column = rest.partition(":")[0]
    if not (line.isdigit() and column.isdigit()):
        return None
    return {"line": int(line), "column": int(column)}


class Events:
    """What changed since the page last asked: a payload file, or the programs."""

    def __init__(self) -> None:
        self._condition = threading.Condition()
        self._generation = 0
        self._log: list[tuple[int, str, str]] = []

    def add(self, kind: str, name: str = "") -> None:
        with self._condition:
            self._generation += 1
            self._log = self._log[-255:] + [(self._generation, kind, name)]
            self._condition.notify_all()

    @property
    def generation(self) -> int:
        with self._condition:
            return self._generation

    def since(self, generation: int, wait: float) -> dict[str, Any]:
        with self._condition:
            self._condition.wait_for(lambda: self._generation > generation, timeout=wait)
            news = [(kind, name) for g, kind, name in self._log if g > generation]
            return {"generation": self._generation,
                    "changed": sorted({name for kind, name in news if kind == "payload"}),
                    "programs": any(kind == "programs" for kind, _ in news)}


@dataclasses.dataclass
class Drawing:
    """One drawing of an edit: where its files are and the review's record of it."""

    number: int
    folder: str
    review: dict[str, Any]


class Screens:
    """The review's screens in the device table's order, named as the review names their
    folders (DEVICE-APPEARANCE)."""

    def __init__(self, devices: list[dict[str, Any]], appearances: list[str]) -> None:
        self.devices = devices
        self.appearances = appearances
        self.names = [f"{d['slug']}-{a}" for d in devices for a in appearances]

    def split(self, first: str | None) -> tuple[list[str], list[str]]:
        """The screen to draw first (when it is one of ours) and the others."""
        if first in self.names:
            return [first], [n for n in self.names if n != first]
        return [], list(self.names)


class LiveReview:
    """The state behind the page: the folder's payloads, the drawings made of their edits,
    and what changed on disk. `draw(payload, folder, screens)` runs the programs on one
    payload into `folder` (new) for the named screens and gives its review record with
    findings; it is the batch review's own drawing of a payload."""

    def __init__(self, folder: str, screens: Screens,
                 draw: Callable[[inputs.Payload, str, list[str]], dict[str, Any]],
                 compare: Callable[[str, str, str, str], dict[str, Any] | None] | None,
                 approved: str | None, jobs: int) -> None:
        self.folder = os.path.realpath(folder)
        self.screens = screens
        self._draw = draw
        self._compare = compare
        self.approved = approved
        self._slots = threading.BoundedSemaphore(max(1, jobs))
        self._jobs = max(1, jobs)
        self._lock = threading.Lock()
        self._latest: dict[str, int] = {}
        self._drawings: dict[int, Drawing] = {}
        self._kept: dict[str, list[int]] = {}
        self._worst: dict[str, dict[str, Any]] = {}
        self._count = 0
        self._closed = False
        self._drawing_now = 0
        self._idle = threading.Condition()
        self.scratch = tempfile.mkdtemp(prefix="ne-live-review.")
        self.events = Events()
        self.payloads: dict[str, inputs.Payload] = {}
        self.folders: dict[str, str] = {}
        self.refresh()

    def close(self) -> None:
        """Removes the drawings' folder once the drawings under way have ended (their
        programs are bounded in time), so that none of them writes there afterwards."""
        with self._lock:
            self._closed = True
        with self._idle:
            self._idle.wait_for(lambda: self._drawing_now == 0, timeout=CLOSE_WAIT_SECONDS)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def refresh(self) -> None:
        """Reads the folder's list of payloads again."""
        notes: list[str] = []
        found = inputs.collect([self.folder], skip=[self.scratch], notes=notes)
        names = inputs.folder_names(found, taken=())
        # The page names a payload by its path below the folder, as the writer knows it.
        found = [inputs.Payload(p.path, file_name(os.path.relpath(p.path, self.folder)),
                                p.data, p.note, p.unreadable) for p in found]
        with self._lock:
            self.payloads = {p.name: p for p in found}
            self.folders = {p.name: n for p, n in zip(found, names)}

    def payload(self, name: Any) -> inputs.Payload:
        with self._lock:
            found = self.payloads.get(name) if isinstance(name, str) else None
        if found is None:
            raise Refused(404, "there is no such payload in the folder")
        return found

    def listing(self) -> list[dict[str, Any]]:
        with self._lock:
            return [{"name": name, "folder": self.folders[name],
                     **self._worst.get(name, {"worst": None, "counts": {}})}
                    for name in sorted(self.payloads)]

    def opened(self, name: Any) -> dict[str, Any]:
        payload = self.payload(name)
        data, why = inputs.read_payload_file(payload.path)
        if data is None:
            raise Refused(409, f"{payload.name} {why}")
        return {"name": payload.name, "text": data.decode("utf-8", "replace"),
                "version": version_of(data)}

    def save(self, name: Any, data: bytes, version: Any) -> dict[str, Any]:
        """Writes `data` as the payload's file when the file is still the one the page
        opened (`version`); otherwise the answer holds the file as it is on disk."""
        payload = self.payload(name)
        with self._lock:
            disk, why = inputs.read_payload_file(payload.path)
            if disk is None:
                raise Refused(409, f"{payload.name} {why}")
            if version != version_of(disk):
                return {"saved": False, "disk": disk.decode("utf-8", "replace"),
                        "version": version_of(disk)}
            try:
                save_payload(payload.path, data)
            except OSError as e:
                raise Refused(500, f"{payload.name} cannot be saved: "
                                   f"{escaped(e.strerror or e)}") from None
        return {"saved": True, "version": version_of(data)}

    def render(self, name: Any, data: bytes, sequence: Any,
               screens: list[str]) -> dict[str, Any]:
        """Draws the edit `data` of a payload on `screens` and gives its review record. An
        edit that a newer one of the same payload has overtaken while it waited for a
        drawing slot is not drawn."""
        payload = self.payload(name)
        if not isinstance(sequence, int):
            raise Refused(400, "the request has no sequence number")
        screens = [s for s in self.screens.names if s in screens]
        with self._lock:
            self._latest[payload.name] = max(sequence, self._latest.get(payload.name, sequence))
        with self._slots:
            with self._lock:
                if self._closed:
                    raise Refused(503, "the server is stopping")
                if sequence < self._latest[payload.name]:
                    return {"sequence": sequence, "overtaken": True}
                self._count += 1
                number = self._count
            edited = inputs.Payload(payload.path, payload.name,
                                    inputs.delivered_bytes(payload.path, data)[0],
                                    payload.note)
            folder = os.path.join(self.scratch, str(number))
            with self._idle:
                self._drawing_now += 1
            try:
                review = self._draw(edited, folder, screens)
            finally:
                with self._idle:
                    self._drawing_now -= 1
                    self._idle.notify_all()
        drawing = Drawing(number, folder, review)
        self._keep(payload.name, drawing)
        return {"sequence": sequence, "drawing": number, "review": review}

    def _drawing(self, number: Any) -> Drawing | None:
        with self._lock:
            return self._drawings.get(number) if isinstance(number, int) else None

    def _keep(self, name: str, drawing: Drawing) -> None:
        with self._lock:
            self._drawings[drawing.number] = drawing
            kept = self._kept.setdefault(name, []) + [drawing.number]
            gone, self._kept[name] = kept[:-KEPT_DRAWINGS], kept[-KEPT_DRAWINGS:]
            for number in gone:
                old = self._drawings.pop(number, None)
                if old is not None:
                    shutil.rmtree(old.folder, ignore_errors=True)

    def reviewed(self, name: str, found: list[dict[str, Any]], counts: dict[str, int]) -> None:
        """Records the worst finding of a payload's newest whole drawing, for the list."""
        worst = next((s for s in ("error", "warning", "info") if counts.get(s)), None)
        with self._lock:
            self._worst[name] = {"worst": worst, "counts": counts}

    def picture(self, number: str, screen: str, file: str) -> bytes:
        """A picture of a drawing: only the names a drawing makes are served."""
        kind, _, rest = file.partition(".")
        diff = kind.endswith("-diff")
        kind = kind[:-len("-diff")] if diff else kind
        drawing = self._drawing(int(number)) if number.isdigit() else None
        if drawing is None or screen not in self.screens.names or kind not in KINDS \
                or rest != "png":
            raise Refused(404, "there is no such picture")
        path = os.path.join(drawing.folder, screen, f"{kind}-diff.png" if diff else f"{kind}.png")
        try:
            return read_regular_file(path, MAX_SERVED_BYTES)
        except OSError:
            raise Refused(404, "there is no such picture") from None

    def approved_picture(self, name: str, screen: str, file: str) -> bytes:
        kind, _, rest = file.partition(".")
        with self._lock:
            folder = self.folders.get(name)
        if self.approved is None or folder is None or screen not in self.screens.names \
                or kind not in KINDS or rest != "png":
            raise Refused(404, "there is no such approved picture")
        try:
            return read_regular_file(os.path.join(self.approved, folder, screen, f"{kind}.png"),
                                     MAX_SERVED_BYTES)
        except OSError:
            raise Refused(404, "there is no such approved picture") from None

    def compared(self, name: str, drawing: int, runs: list[dict[str, Any]]) -> None:
        """Adds to each picture of `runs` its comparison with the approved one."""
        if self._compare is None or self.approved is None:
            return
        with self._lock:
            folder = self.folders.get(name)
            own = self._drawings.get(drawing)
        if folder is None or own is None:
            return
        compare, approved_set, drawn, below = self._compare, self.approved, own.folder, folder

        def one(run: dict[str, Any], picture: dict[str, Any]) -> None:
            kind = picture.get("kind")
            approved = os.path.join(approved_set, below, run["folder"], f"{kind}.png")
            if not os.path.isfile(approved) or os.path.islink(approved):
                picture["approved"] = None
                return
            where = os.path.join(drawn, run["folder"])
            picture["approved"] = compare(approved, os.path.join(where, f"{kind}.png"),
                                          os.path.join(where, f"{kind}-diff.png"), str(kind))

        pictures = [(run, p) for run in runs for p in run.get("pictures") or []]
        with concurrent.futures.ThreadPoolExecutor(max_workers=self._jobs) as pool:
            list(pool.map(lambda pair: one(*pair), pictures))
