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

import argparse
import dataclasses
import copy
import hmac
import http.server
import json
import os
import secrets
import signal
import socket
import sys
import threading
import urllib.parse
from typing import Any, Callable

from . import inputs
from .file_watch import Watch
from .help_format import HelpFormatter
from .live_state import (MAX_PAYLOAD_BYTES, MAX_SERVED_BYTES, LiveReview, Refused, Screens,
                         error_place, payload_text)
from .records import read_regular_file
from .text import file_name

# A JSON request holds the payload as a JSON string: each byte may take six.
MAX_REQUEST_BYTES = 6 * MAX_PAYLOAD_BYTES + 4096
# A client that sends or reads nothing for this long loses its connection, so that an
# abandoned tab cannot hold a thread.
CLIENT_TIMEOUT_SECONDS = 15
# Connections served at once; more wait in the listen queue.
MAX_CONNECTIONS = 64
# How long the page's wait for news of a change is held open before it asks again.
EVENT_WAIT_SECONDS = 20
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "live_page.html")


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
    # An answer's headers and body are two writes: without this the body waits for the
    # headers' acknowledgement, which a browser delays by up to 40 ms.
    disable_nagle_algorithm = True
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
                _send(self, 200, "text/html; charset=utf-8", read_regular_file(PAGE, MAX_SERVED_BYTES))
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
            if name.endswith(".part"):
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


def _parse(argv: list[str]) -> Any:
    parser = argparse.ArgumentParser(
        prog="scripts/preview --serve", formatter_class=HelpFormatter,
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
    from . import pipeline, programs, findings, network
    from . import baseline, page
    arguments = _parse(argv)
    try:
        url_map = network.URLMap(arguments.map_url)
    except network.MapError as e:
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

    def draw(payload: inputs.Payload, folder: str, screens: list[str]) -> dict[str, Any]:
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
            outcome, why = baseline._compare_one(holder["tools"].compare, approved,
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
        # The page's answer: the drawing's screens and pictures, the findings as the review
        # words them, and the place of a syntax error.
        drawn = live.render(name, data, sequence, names)
        if drawn.get("overtaken"):
            return drawn
        review = drawn["review"]
        live.compared(str(name), drawn["drawing"], review.get("runs") or [])
        found = review.get("findings") or []
        errors, warnings, info, _ = page.counts(found, False)
        whole = set(names) >= set(screens.names)
        if whole:
            live.reviewed(str(name), found, {"error": errors, "warning": warnings, "info": info})
        json_error = review.get("jsonError")
        return {"sequence": drawn["sequence"], "drawing": drawn["drawing"], "whole": whole,
                "jsonError": json_error["message"] if json_error else None,
                "place": error_place(json_error["message"], str(name)) if json_error else None,
                "findings": [{k: f.get(k) for k in ("severity", "code", "message", "devices")}
                             for f in findings.ordered(found)],
                "shows": findings.shows_line(review) if review.get("service") else None,
                "screens": [{"screen": run["folder"], "device": run["device"],
                             "appearance": run["appearance"],
                             "pictures": [{"kind": p["kind"], "width": p["width"],
                                           "height": p["height"], "scale": p["scale"],
                                           "approved": p.get("approved")}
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
