"""A loopback HTTP server that serves one folder on a free port of 127.0.0.1, for payloads
whose attachment URL says http://127.0.0.1:{{PORT}}/... The port is 0 at binding, so the
kernel picks a free one. Further folders can be served below URL paths of their own
(`mounts`, {"/.map/0/": FOLDER}), as the review's --map-url does. A file is served only
when what its path resolves to lies inside the folder it is served from and no name on
its path starts with a dot: a link out of the folder, .env or .git/config answers 404,
like a file that is not there.

As a module: `with LoopbackServer(folder) as server: server.port`, serving from a thread of
the caller. As a program: `python3 -m campaign_review.loopback_server FOLDER PORT_FILE` serves until it is ended,
and writes the port to PORT_FILE once it listens (written whole: beside it, then renamed).
"""

from __future__ import annotations

import functools
import http.server
import os
import selectors
import sys
import threading
from types import TracebackType
from typing import Any, Literal

from .records import write_atomically


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args: Any, directory: str,
                 mounts: tuple[tuple[str, str], ...] = (), **kwargs: Any) -> None:
        self._root = directory
        self._mounts = mounts
        self._outside = False
        super().__init__(*args, directory=directory, **kwargs)

    def log_message(self, format: str, *args: Any) -> None:
        pass  # the scripts show the extension's trace, not the server's

    def translate_path(self, path: str) -> str:
        root, rest = self._root, path
        for prefix, folder in self._mounts:
            if path.startswith(prefix):
                root, rest = folder, "/" + path[len(prefix):]
                break
        # SimpleHTTPRequestHandler maps the URL path below self.directory.
        self.directory = root
        translated = super().translate_path(rest)
        real_root = os.path.realpath(root)
        real = os.path.realpath(translated)
        self._outside = real != real_root and not real.startswith(real_root.rstrip(os.sep) + os.sep)
        # A dot-file or dot-folder (.env, .git/config, .ssh/) is a folder's own settings or
        # secrets, never a campaign's attachment: not served, by the name asked for or by
        # what it resolves to.
        for name in (os.path.relpath(translated, root), os.path.relpath(real, real_root)):
            if any(part.startswith(".") and part not in (".", "..")
                   for part in name.split(os.sep)):
                self._outside = True
        return translated

    def send_head(self) -> Any:
        self._outside = False
        path = self.translate_path(self.path)
        if self._outside or not os.path.isdir(path) and not os.path.isfile(path):
            # Only regular files: a FIFO or a device put in the folder would hang or never end.
            self.send_error(404, "File not found")
            return None
        return super().send_head()


class _Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request: Any, client_address: Any) -> None:
        # A client that hung up before the answer ended (the service program refusing an
        # attachment over its download limit) is its own business: no traceback on the
        # review's terminal. Anything else is still said.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class LoopbackServer:
    def __init__(self, folder: str, mounts: dict[str, str] | None = None) -> None:
        # Longest prefix first, so that a map below another is found before it.
        ordered = sorted((mounts or {}).items(), key=lambda m: -len(m[0]))
        self._server = _Server(
            ("127.0.0.1", 0),
            functools.partial(_QuietHandler, directory=folder, mounts=tuple(ordered)))
        self._server.daemon_threads = True
        self._thread: threading.Thread | None = None

    @property
    def port(self) -> int:
        return int(self._server.server_address[1])

    def serve_forever(self) -> None:
        self._server.serve_forever()

    def __enter__(self) -> LoopbackServer:
        self._wake_read, self._wake_write = os.pipe()
        self._thread = threading.Thread(target=self._serve_until_woken, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 traceback: TracebackType | None) -> Literal[False]:
        # A byte on the pipe ends the loop at once; serve_forever's shutdown() would wait
        # for its next half-second poll, which every reviewed payload would pay.
        os.write(self._wake_write, b"x")
        if self._thread is not None:
            self._thread.join()
        self._server.server_close()
        os.close(self._wake_read)
        os.close(self._wake_write)
        return False

    def _serve_until_woken(self) -> None:
        with selectors.DefaultSelector() as selector:
            selector.register(self._server, selectors.EVENT_READ)
            selector.register(self._wake_read, selectors.EVENT_READ)
            while True:
                ready = [key.fileobj for key, _ in selector.select()]
                if self._wake_read in ready:
                    return
                self._server.handle_request()


def main() -> None:
    folder, port_file = sys.argv[1], sys.argv[2]
    server = LoopbackServer(folder)
    write_atomically(port_file, str(server.port))
    server.serve_forever()


if __name__ == "__main__":
    main()
