"""What the review's end-to-end tests share: scripts/preview and the built programs run as
processes (the build is NE_BUILD_DIR's, as CTest gives it), a scratch folder of the test's
own that is the programs' TMPDIR and the review's cache folder too (so that nothing is left
behind and no test sees another's cache), a loopback HTTP server of the test's, and the
pictures read back."""

from __future__ import annotations

import http.server
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest
import zlib
from dataclasses import dataclass
from typing import Any, Callable

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
PREVIEW = os.path.join(ROOT, "scripts", "preview")
EXAMPLES = os.path.join(ROOT, "examples")
SUNFLOWER = os.path.join(EXAMPLES, "media", "sunflower.jpg")
BUILD = os.path.abspath(os.environ.get("NE_BUILD_DIR") or os.path.join(ROOT, "build"))
SERVICE = os.path.join(BUILD, "AttachmentServiceExtension.appex", "AttachmentServiceExtension")
BANNER = os.path.join(BUILD, "NotificationBanner")


def _sanitized() -> bool:
    """Whether BUILD is a sanitizer's: its shadow memory takes the service program over the
    device's budget, and the review rightly says so; that warning is the build's."""
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            return any("-fsanitize=" in line for line in f if line.startswith("CMAKE_CXX_FLAGS"))
    except OSError:
        return os.path.basename(BUILD) in ("build-asan", "build-tsan")


SANITIZED = _sanitized()


@dataclass
class Run:
    status: int
    out: str  # what the program printed, as text (bytes that are not UTF-8 kept as escapes)
    err: str


def run(args: list[str], cwd: str, env: dict[str, str] | None = None, timeout: float = 600,
        stdin: int | None = subprocess.DEVNULL) -> Run:
    done = subprocess.run(args, cwd=cwd, env=dict(os.environ, **(env or {})), stdin=stdin,
                          capture_output=True, timeout=timeout)
    return Run(done.returncode, done.stdout.decode("utf-8", "surrogateescape"),
               done.stderr.decode("utf-8", "surrogateescape"))


class Workspace(unittest.TestCase):
    """A test with a scratch folder of its own (`self.dir`), removed after it, which is
    also the TMPDIR of every program it runs."""

    def setUp(self) -> None:
        self.dir = tempfile.mkdtemp(prefix="ne-review-test.")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.tmp = self.path("tmp")
        os.makedirs(self.tmp)

    def path(self, *parts: str) -> str:
        return os.path.join(self.dir, *parts)

    def write(self, name: str, data: str | bytes) -> str:
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path

    def mkdir(self, name: str) -> str:
        path = self.path(name)
        os.makedirs(path, exist_ok=True)
        return path

    def sparse(self, name: str, head: bytes, size: int) -> str:
        path = self.write(name, head)
        with open(path, "r+b") as f:
            f.truncate(size)
        return path

    def preview(self, args: list[str], cwd: str | None = None, build: str | None = None,
                env: dict[str, str] | None = None, timeout: float = 600,
                bounded: bool = False) -> Run:
        """scripts/preview run from `cwd` (default: the scratch folder) over `build`'s
        programs, as it is run once they are built. `bounded`: within 120 s and, without a
        sanitizer (whose shadow memory needs the address space), 4 GiB of address space, so
        that a review that hangs on a FIFO or reads a device without end fails the test
        rather than stopping it or taking the machine's memory."""
        command = [PREVIEW] + args
        if bounded:
            limit = "" if SANITIZED else "ulimit -v 4194304; "
            command = ["bash", "-c", limit + 'exec timeout 120 "$@"', "preview"] + command
        # The review's default cache is the user's, shared by every review they run: a
        # test's starts empty, in its own folder.
        return run(command, cwd or self.dir,
                   dict({"NE_BUILD_DIR": build or BUILD, "NE_NO_BUILD": "1", "TMPDIR": self.tmp,
                         "XDG_CACHE_HOME": self.path("review-cache")}, **(env or {})), timeout)

    def program(self, program: str, args: list[str]) -> Run:
        return run([program] + args, self.dir, {"TMPDIR": self.tmp}, 120)


def read_json(path: str) -> Any:
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def read_text(path: str) -> str:
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read()


def findings_of(summary: dict[str, Any], index: int = 0) -> list[dict[str, Any]]:
    """The findings of summary.json's payload `index`, less a sanitizer's memory warning."""
    return [f for f in summary["payloads"][index]["findings"]
            if not (SANITIZED and f["code"] == "memory")]


def codes_of(found: list[dict[str, Any]], severity: str) -> set[str]:
    return {f["code"] for f in found if f["severity"] == severity}


def messages_of(payload: dict[str, Any]) -> str:
    return "".join(f"{f['code']}: {f['message']}\n" for f in payload["findings"])


def attachment_payload(url: str, kind: str = "jpg") -> str:
    return json.dumps({"aps": {"alert": {"title": "T", "body": "B"}, "mutable-content": 1,
                               "category": "expanded"},
                       "ab": {"att": {"url": url, "type": kind}}})


GOOD_PAYLOAD = '{"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"}}'

# A route's answer: (status, headers, body).
Answer = tuple[int, dict[str, str], bytes]


class Server:
    """A loopback HTTP server of the test's on a free port of 127.0.0.1: each path of
    `routes` answers with what its function gives; any other path is a 404. `requests`
    counts the answers that served a file (2xx), not the redirects."""

    def __init__(self, routes: dict[str, Callable[[], Answer]]) -> None:
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:
                route = routes.get(self.path.split("?")[0])
                headers: dict[str, str]
                if route is None:
                    status, headers, body = 404, {}, b""
                else:
                    status, headers, body = route()
                    if status < 300:
                        server.requests += 1
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, format: str, *args: Any) -> None:
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = int(self._server.server_address[1])
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path: str, scheme: str = "http", host: str = "127.0.0.1") -> str:
        return f"{scheme}://{host}:{self.port}{path}"

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()


@dataclass
class Picture:
    """A PNG's pixels, as (r, g, b, a) rows."""

    width: int
    height: int
    rows: list[list[tuple[int, int, int, int]]]

    def count(self, wanted: tuple[int, int, int, int], tolerance: int) -> int:
        return sum(1 for row in self.rows for p in row
                   if all(abs(a - b) <= tolerance for a, b in zip(p, wanted)))


def png_parts(data: bytes) -> tuple[bytes, bytes, bytes]:
    """A PNG file's header chunk, its other chunks but the image data, and its image data
    inflated: what it shows, whatever choices its compressor made."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header, others = 8, b"", b"", b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        else:
            others += kind + body
        at += 12 + length
    return header, others, zlib.decompress(idat)


def read_png(path: str) -> Picture:
    """An 8-bit RGB or RGBA, non-interlaced PNG, as the drawing programs write them."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        header, _, raw = png_parts(data)
    except ValueError:
        raise ValueError(f"{path}: not a PNG") from None
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: not an 8-bit RGB or RGBA PNG")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    rows: list[list[tuple[int, int, int, int]]] = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([(line[x * channels], line[x * channels + 1], line[x * channels + 2],
                      line[x * channels + 3] if channels == 4 else 255) for x in range(width)])
        previous = line
    return Picture(width, height, rows)
