"""The live review: a page on this machine where a campaign writer edits a payload and sees
every screen redrawn as they type, with the review's own findings beside the pictures.

    scripts/preview --serve FOLDER [--baseline DIR] [--port N] [--jobs N] ...

The server listens on 127.0.0.1 only and prints one address, which carries a random token
(as notebook servers do). A request without the token, or whose Host or Origin header is not
this server's own, is refused, so that no web page the writer visits can drive it and a DNS
name rebound to 127.0.0.1 reaches nothing. It reads and writes the payload files of FOLDER
(by the names the review lists, never a path from the page) and serves the pictures it drew
into a folder of its own, removed when it stops.

Each edit is drawn the way the batch review draws a payload (the same programs, records and
finding rules): first the screen the writer looks at, then every other one. Edits that come
while a drawing runs are coalesced: only the newest of a payload's waiting edits is drawn,
and the page drops an answer older than its newest edit. A change of a payload file on disk,
of the bundles or of a rebuilt program is announced to the page (inotify, no polling), which
draws again what is open.
"""

from __future__ import annotations

import concurrent.futures
import copy
import ctypes
import ctypes.util
import dataclasses
import hashlib
import hmac
import http.server
import json
import os
import secrets
import select
import shutil
import signal
import socket
import stat
import struct
import sys
import tempfile
import threading
import time
import urllib.parse
from typing import Any, Callable, Iterable

from . import inputs as review_inputs
from .text import escaped, file_name

# The page's requests carry at most one payload, which the review reads up to this size.
MAX_PAYLOAD_BYTES = review_inputs.MAX_PAYLOAD_BYTES
# A JSON request holds the payload as a JSON string: each byte may take six.
MAX_REQUEST_BYTES = 6 * MAX_PAYLOAD_BYTES + 4096
# A client that sends or reads nothing for this long loses its connection, so that an
# abandoned tab cannot hold a thread.
CLIENT_TIMEOUT_SECONDS = 15
# Connections served at once; more wait in the listen queue.
MAX_CONNECTIONS = 64
# How long the page's wait for news of a change is held open before it asks again.
EVENT_WAIT_SECONDS = 20
# How long a stopping server waits for the drawings under way (each program's run is
# bounded well below it) before it removes their folder.
CLOSE_WAIT_SECONDS = 150
# The drawings kept for each payload (the page may still show the one before the newest).
KEPT_DRAWINGS = 3
# The largest file the server sends: a picture of the largest screen is well below it.
MAX_SERVED_BYTES = 64 << 20
KINDS = ("banner", "notification")
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "live_page.html")


class Refused(Exception):
    """A request the server does not answer; `status` is its HTTP status."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


@dataclasses.dataclass(frozen=True)
class Gate:
    """Who may talk to the server: a client that knows the token and names this server."""

    token: str
    port: int

    @property
    def hosts(self) -> tuple[str, ...]:
        return (f"127.0.0.1:{self.port}", f"localhost:{self.port}")

    @property
    def address(self) -> str:
        return f"http://127.0.0.1:{self.port}/?t={self.token}"

    def check(self, headers: Any, query: dict[str, list[str]]) -> None:
        """Raises Refused unless the request carries the token and names this server in
        its Host header and, where it has one, its Origin header."""
        host = headers.get("Host")
        if host not in self.hosts:
            raise Refused(403, "the Host header does not name this server")
        origin = headers.get("Origin")
        if origin is not None and origin not in tuple("http://" + h for h in self.hosts):
            raise Refused(403, "the request comes from another site")
        given = headers.get("X-Review-Token") or (query.get("t") or [""])[0]
        if not hmac.compare_digest(given.encode("utf-8", "replace"), self.token.encode()):
            raise Refused(403, "the request does not carry this server's token")


def read_body(headers: Any, stream: Any) -> Any:
    """The request's JSON body, bounded by MAX_REQUEST_BYTES."""
    length_text = headers.get("Content-Length")
    if length_text is None or not length_text.isdigit():
        raise Refused(411, "the request must say its length")
    length = int(length_text)
    if length > MAX_REQUEST_BYTES:
        raise Refused(413, f"the request is larger than {MAX_REQUEST_BYTES} bytes")
    data = stream.read(length)
    try:
        document = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        raise Refused(400, "the request is not JSON") from None
    if not isinstance(document, dict):
        raise Refused(400, "the request is not a JSON object")
    return document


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


def write_atomically(path: str, data: bytes) -> None:
    """Replaces the regular file at `path` whole with `data`, keeping its permissions: a
    reader sees the old bytes or the new ones, never a mixture."""
    before = os.lstat(path)
    if not stat.S_ISREG(before.st_mode):
        raise OSError(f"{file_name(path)} is not a regular file")
    folder, name = os.path.split(path)
    fd, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".saving", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, stat.S_IMODE(before.st_mode))
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def read_regular(path: str, limit: int = MAX_SERVED_BYTES) -> bytes:
    """The bytes of the regular file at `path` (never through a link), at most `limit`."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or info.st_size > limit:
            raise OSError(f"{file_name(path)} is not a regular file within the bound")
        with os.fdopen(os.dup(fd), "rb") as f:
            return f.read(limit + 1)[:limit]
    finally:
        os.close(fd)


# inotify, through libc: the standard library has no file watch.
IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x2, 0x4, 0x8
IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200
IN_ISDIR, IN_IGNORED = 0x40000000, 0x8000
WATCHED = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB
MAX_WATCHED_FOLDERS = 512
_EVENT = struct.Struct("iIII")


class Watch:
    """Calls `changed(folder, name)` for every file made, written, moved or removed in the
    folders `trees` and their subfolders, and in the folders `flat` (not below them), from a
    thread of its own that sleeps in the kernel until something happens."""

    def __init__(self, trees: Iterable[str], flat: Iterable[str],
                 changed: Callable[[str, str], None]) -> None:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self._add = libc.inotify_add_watch
        self._add.argtypes = (ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32)
        self._fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1 failed")
        self._changed = changed
        self._folders: dict[int, str] = {}
        self._wake_read, self._wake_write = os.pipe()
        self._recursive: set[str] = set()
        for folder in trees:
            self._add_tree(folder)
        for folder in flat:
            self._add_one(folder)
        self._thread = threading.Thread(target=self._run, name="live-watch", daemon=True)
        self._thread.start()

    def _add_one(self, folder: str, recursive: bool = False) -> None:
        if len(self._folders) < MAX_WATCHED_FOLDERS:
            wd = self._add(self._fd, os.fsencode(folder), WATCHED)
            if wd >= 0:
                self._folders[wd] = folder
                if recursive:
                    self._recursive.add(folder)

    def _add_tree(self, top: str) -> None:
        for folder, subfolders, _ in os.walk(top):
            self._add_one(folder, recursive=True)
            subfolders[:] = [s for s in subfolders if not s.startswith(".")]

    def _run(self) -> None:
        while True:
            ready, _, _ = select.select([self._fd, self._wake_read], [], [])
            if self._wake_read in ready:
                return
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                continue
            offset = 0
            while offset + _EVENT.size <= len(data):
                wd, mask, _, length = _EVENT.unpack_from(data, offset)
                raw = data[offset + _EVENT.size:offset + _EVENT.size + length]
                offset += _EVENT.size + length
                folder = self._folders.get(wd)
                if folder is None or mask & IN_IGNORED:
                    continue
                name = os.fsdecode(raw.rstrip(b"\0"))
                if mask & IN_ISDIR and mask & (IN_CREATE | IN_MOVED_TO) \
                        and folder in self._recursive:
                    self._add_tree(os.path.join(folder, name))
                self._changed(folder, name)

    def close(self) -> None:
        os.write(self._wake_write, b"x")
        self._thread.join(timeout=5)
        for fd in (self._fd, self._wake_read, self._wake_write):
            os.close(fd)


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
                 draw: Callable[[review_inputs.Payload, str, list[str]], dict[str, Any]],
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
        self.payloads: dict[str, review_inputs.Payload] = {}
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
        found = review_inputs.collect([self.folder], skip=[self.scratch], notes=notes)
        names = review_inputs.folder_names(found, taken=())
        # The page names a payload by its path below the folder, as the writer knows it.
        found = [review_inputs.Payload(p.path, file_name(os.path.relpath(p.path, self.folder)),
                                       p.data, p.note, p.unreadable) for p in found]
        with self._lock:
            self.payloads = {p.name: p for p in found}
            self.folders = {p.name: n for p, n in zip(found, names)}

    def payload(self, name: Any) -> review_inputs.Payload:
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
        data, why = review_inputs.read_payload_file(payload.path)
        if data is None:
            raise Refused(409, f"{payload.name} {why}")
        return {"name": payload.name, "text": data.decode("utf-8", "replace"),
                "version": version_of(data)}

    def save(self, name: Any, data: bytes, version: Any) -> dict[str, Any]:
        """Writes `data` as the payload's file when the file is still the one the page
        opened (`version`); otherwise the answer holds the file as it is on disk."""
        payload = self.payload(name)
        with self._lock:
            disk, why = review_inputs.read_payload_file(payload.path)
            if disk is None:
                raise Refused(409, f"{payload.name} {why}")
            if version != version_of(disk):
                return {"saved": False, "disk": disk.decode("utf-8", "replace"),
                        "version": version_of(disk)}
            try:
                write_atomically(payload.path, data)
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
            edited = review_inputs.Payload(payload.path, payload.name,
                                           review_inputs.delivered_bytes(payload.path, data)[0],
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

    def reviewed(self, name: str, findings: list[dict[str, Any]], counts: dict[str, int]) -> None:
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
            return read_regular(path)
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
            return read_regular(os.path.join(self.approved, folder, screen, f"{kind}.png"))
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


def _json(handler: http.server.BaseHTTPRequestHandler, status: int, value: Any) -> None:
    """Sends `value` as JSON; an error answer ends the connection."""
    data = json.dumps(value, ensure_ascii=True).encode()
    _send(handler, status, "application/json", data)


def _send(handler: http.server.BaseHTTPRequestHandler, status: int, kind: str,
          data: bytes) -> None:
    handler.send_response(status)
    handler.send_header("Content-Type", kind)
    handler.send_header("Content-Length", str(len(data)))
    handler.send_header("Cache-Control", "no-store")
    if status >= 400:
        handler.close_connection = True
        handler.send_header("Connection", "close")
    # The token is in the page's address: no other page may read or frame it.
    handler.send_header("Referrer-Policy", "no-referrer")
    handler.send_header("X-Frame-Options", "DENY")
    handler.send_header("X-Content-Type-Options", "nosniff")
    handler.send_header("Content-Security-Policy",
                        "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
                        "script-src 'unsafe-inline'; connect-src 'self'; "
                        "frame-ancestors 'none'; base-uri 'none'; form-action 'none'")
    handler.end_headers()
    handler.wfile.write(data)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 32

    def __init__(self, live: LiveReview, answer: Callable[..., dict[str, Any]],
                 port: int = 0) -> None:
        self.live = live
        self.answer = answer
        self._connections = threading.BoundedSemaphore(MAX_CONNECTIONS)
        super().__init__(("127.0.0.1", port), Handler)
        self.gate = Gate(secrets.token_urlsafe(24), self.server_address[1])

    def process_request(self, request: Any, client_address: Any) -> None:
        if not self._connections.acquire(blocking=False):
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request: Any, client_address: Any) -> None:
        try:
            super().process_request_thread(request, client_address)
        finally:
            self._connections.release()


class Handler(http.server.BaseHTTPRequestHandler):
    server: Server
    timeout = CLIENT_TIMEOUT_SECONDS
    protocol_version = "HTTP/1.1"
    server_version = "campaign-review"

    def log_message(self, format: str, *args: Any) -> None:
        pass

    def _route(self, method: str) -> None:
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query)
        try:
            self.server.gate.check(self.headers, query)
            path = [urllib.parse.unquote(p) for p in parts.path.split("/")[1:]]
            live = self.server.live
            if method == "GET" and path == [""]:
                _send(self, 200, "text/html; charset=utf-8", read_regular(PAGE))
            elif method == "GET" and path == ["api", "payloads"]:
                _json(self, 200, {"payloads": live.listing(), "screens": live.screens.names,
                                  "devices": live.screens.devices,
                                  "appearances": live.screens.appearances,
                                  "generation": live.events.generation,
                                  "baseline": live.approved is not None})
            elif method == "GET" and path == ["api", "payload"]:
                _json(self, 200, live.opened((query.get("name") or [""])[0]))
            elif method == "GET" and path == ["api", "events"]:
                since = (query.get("since") or ["0"])[0]
                _json(self, 200, live.events.since(int(since) if since.isdigit() else 0,
                                                   EVENT_WAIT_SECONDS))
            elif method == "GET" and len(path) == 4 and path[0] == "drawing":
                _send(self, 200, "image/png", live.picture(path[1], path[2], path[3]))
            elif method == "GET" and len(path) == 4 and path[0] == "approved":
                _send(self, 200, "image/png", live.approved_picture(path[1], path[2], path[3]))
            elif method == "POST" and path == ["api", "render"]:
                document = read_body(self.headers, self.rfile)
                _json(self, 200, self.server.answer(document))
            elif method == "POST" and path == ["api", "save"]:
                document = read_body(self.headers, self.rfile)
                _json(self, 200, live.save(document.get("name"), payload_text(document),
                                           document.get("version")))
            else:
                raise Refused(404, "there is nothing here")
        except Refused as e:
            _json(self, e.status, {"error": str(e)})
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True

    def do_GET(self) -> None:
        self._route("GET")

    def do_POST(self) -> None:
        self._route("POST")


def run(live: LiveReview, answer: Callable[..., dict[str, Any]], port: int,
        watched: list[str], programs_changed: Callable[[], None], flat: list[str],
        program_names: set[str]) -> int:
    """Serves the page until interrupted; prints its address first. `watched`: the bundles'
    folders; `flat`: folders where only the files `program_names` are the programs."""
    server = Server(live, answer, port)
    def changed(folder: str, name: str) -> None:
        path = os.path.join(folder, name)
        if path.startswith(live.scratch):
            return
        if path.startswith(live.folder + os.sep):
            if name.startswith(".") and name.endswith(".saving"):
                return
            live.refresh()
            for payload in list(live.payloads.values()):
                if payload.path == path or os.path.realpath(payload.path) == path:
                    live.events.add("payload", payload.name)
                    return
            live.events.add("folder")
            return
        if folder in flat and name not in program_names:
            return
        programs_changed()
        live.events.add("programs")

    watch = Watch([live.folder] + watched, flat, changed)

    def stop(signum: int, frame: Any) -> None:
        raise KeyboardInterrupt

    # Ended by a signal as by Ctrl+C: its drawings' folder is removed either way.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    print(f"Live review of {file_name(live.folder)}: {server.gate.address}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        watch.close()
        live.close()
    return 0


def error_place(message: str, name: str) -> dict[str, int] | None:
    """The line and column of a payload-json finding's message ("NAME:LINE:COLUMN: ...")."""
    if not message.startswith(name + ":"):
        return None
    line, _, rest = message[len(name) + 1:].partition(":")
    column = rest.partition(":")[0]
    if not (line.isdigit() and column.isdigit()):
        return None
    return {"line": int(line), "column": int(column)}


def _parse(argv: list[str]) -> Any:
    import argparse
    parser = argparse.ArgumentParser(
        prog="scripts/preview --serve",
        usage="scripts/preview --serve FOLDER [--baseline DIR] [--port N] [--jobs N] "
              "[--map-url PREFIX=DIR ...] [--allow-private-addresses] [--app-name NAME]",
        description="The live campaign review: a page on this machine where every screen "
                    "is drawn again as a payload of FOLDER is edited.")
    parser.add_argument("folder", metavar="FOLDER", help="the folder of payloads to edit")
    parser.add_argument("--port", type=int, default=0,
                        help="the port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--jobs", type=int, default=max(2, os.cpu_count() or 2), metavar="N",
                        help="drawings made at once (default: the number of processors)")
    parser.add_argument("--baseline", metavar="DIR",
                        help="show each picture's approved one from DIR, with their diff")
    parser.add_argument("--precision", type=float, default=1.0, help=argparse.SUPPRESS)
    parser.add_argument("--perceptual-precision", type=float, default=0.98,
                        help=argparse.SUPPRESS)
    parser.add_argument("--map-url", action="append", default=[], metavar="PREFIX=DIR",
                        help="serve every URL that starts with PREFIX from the files under DIR")
    parser.add_argument("--allow-private-addresses", action="store_true",
                        help="let downloads reach loopback, link-local and private addresses")
    parser.add_argument("--app-name", metavar="NAME",
                        help="the app's name in the expanded notification's header")
    try:
        arguments = parser.parse_args(argv)
    except SystemExit as e:
        raise SystemExit(0 if e.code == 0 else 64)
    if not os.path.isdir(arguments.folder):
        parser.print_usage(sys.stderr)
        print(f"scripts/preview: --serve {file_name(arguments.folder)}: not a folder",
              file=sys.stderr)
        raise SystemExit(64)
    if arguments.jobs < 1 or not 0 <= arguments.port < 65536:
        parser.print_usage(sys.stderr)
        print("scripts/preview: --jobs must be at least 1 and --port a port number",
              file=sys.stderr)
        raise SystemExit(64)
    return arguments


def main(argv: list[str]) -> int:
    """`scripts/preview --serve FOLDER ...`."""
    from . import pipeline, programs, findings as review_findings, network as review_network
    from . import baseline as review_baseline, page as review_page
    arguments = _parse(argv)
    try:
        url_map = review_network.URLMap(arguments.map_url)
    except review_network.MapError as e:
        print(f"scripts/preview: {e}", file=sys.stderr)
        return 64
    build_dir = os.environ.get("NE_BUILD_DIR", "build")
    holder: dict[str, Any] = {}

    def load_tools() -> Any:
        tools = programs.Tools(build_dir)
        tools.app_name = arguments.app_name
        holder["tools"] = tools
        return tools

    try:
        tools = load_tools()
    except programs.ReviewCannotRun as e:
        print(f"scripts/preview: the review cannot run: {e}", file=sys.stderr)
        return 2
    if arguments.baseline and not os.path.isdir(arguments.baseline):
        print(f"scripts/preview: --baseline {file_name(arguments.baseline)}: not a folder",
              file=sys.stderr)
        return 2
    runner = programs.Runner(arguments.jobs * 2, programs.resident_programs(tools, False))

    def draw(payload: review_inputs.Payload, folder: str, screens: list[str]) -> dict[str, Any]:
        # The batch review's drawing of one payload, on the screens asked for.
        full = holder["tools"]
        chosen = copy.copy(full)
        chosen.devices = [d for d in full.devices
                          if any(f"{d['slug']}-{a}" in screens for a in full.appearances)]
        chosen.appearances = [a for a in full.appearances
                              if any(f"{d['slug']}-{a}" in screens for d in full.devices)]
        # Never its parents: once the server stops, its drawings' folder stays gone.
        os.mkdir(folder)
        review = pipeline.run_programs(payload, folder, chosen, runner, url_map,
                                       arguments.allow_private_addresses)
        pipeline.judge(review, folder, full, url_map)
        return review

    compare = None
    if arguments.baseline:
        def compare(approved: str, new: str, diff: str, kind: str) -> dict[str, Any] | None:
            outcome, why = review_baseline._compare_one(holder["tools"].compare, approved,
                                                        new, diff, arguments)
            if outcome is None:
                return {"error": why}
            return {"matches": bool(outcome.get("matches")),
                    "changedShare": outcome.get("changedShare")}

    screens = Screens(tools.devices, tools.appearances)
    live = LiveReview(arguments.folder, screens, draw, compare,
                      os.path.realpath(arguments.baseline) if arguments.baseline else None,
                      arguments.jobs)

    def answer(document: dict[str, Any]) -> dict[str, Any]:
        asked = document.get("screens")
        names = [s for s in asked if isinstance(s, str)] if isinstance(asked, list) \
            else screens.names
        return drawn_answer(document.get("name"), payload_text(document),
                            document.get("sequence"), names)

    def drawn_answer(name: Any, data: bytes, sequence: Any, names: list[str]) -> dict[str, Any]:
        document = {"name": name}
        drawn = live.render(name, data, sequence, names)
        if drawn.get("overtaken"):
            return drawn
        review = drawn["review"]
        live.compared(str(document.get("name")), drawn["drawing"], review.get("runs") or [])
        findings = review.get("findings") or []
        errors, warnings, info, _ = review_page.counts(findings, False)
        whole = set(names) >= set(screens.names)
        if whole:
            live.reviewed(str(document.get("name")), findings,
                          {"error": errors, "warning": warnings, "info": info})
        json_error = review.get("jsonError")
        return {"sequence": drawn["sequence"], "drawing": drawn["drawing"], "whole": whole,
                "jsonError": json_error["message"] if json_error else None,
                "place": error_place(json_error["message"], str(document.get("name")))
                if json_error else None,
                "findings": [{k: f.get(k) for k in ("severity", "code", "message", "devices")}
                             for f in review_findings.ordered(findings)],
                "shows": review_findings.shows_line(review) if review.get("service") else None,
                "screens": [{"screen": run["folder"], "device": run["device"],
                             "appearance": run["appearance"],
                             "pictures": [{"kind": p["kind"], "width": p["width"],
                                           "height": p["height"], "scale": p["scale"],
                                           "approved": p.get("approved", None)}
                                          for p in run.get("pictures") or []]}
                            for run in review.get("runs") or []]}

    def programs_changed() -> None:
        runner.restart()
        try:
            load_tools()
        except programs.ReviewCannotRun as e:
            print(f"scripts/preview: the programs cannot be used now: {e}", file=sys.stderr)

    def review_every_payload() -> None:
        # The list shows each payload's worst finding as it is on disk; an edit of the
        # writer's overtakes this first look at the same payload.
        for listed in live.listing():
            try:
                opened = live.opened(listed["name"])
                drawn_answer(listed["name"], opened["text"].encode("utf-8", "surrogatepass"),
                             0, screens.names)
            except (Refused, OSError):
                continue
        live.events.add("folder")

    threading.Thread(target=review_every_payload, name="live-first-look", daemon=True).start()
    watched = [os.path.dirname(tools.service), os.path.dirname(tools.content)]
    return run(live, answer, arguments.port, watched, programs_changed,
               flat=[os.path.dirname(os.path.abspath(tools.banner))],
               program_names={os.path.basename(tools.banner), os.path.basename(tools.compare)})
