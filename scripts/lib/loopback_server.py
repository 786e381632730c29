"""A loopback HTTP server that serves one folder on a free port of 127.0.0.1, for payloads
whose attachment URL says http://127.0.0.1:{{PORT}}/... The port is 0 at binding, so the
kernel picks a free one.

As a module: `with LoopbackServer(folder) as server: server.port`, serving from a thread of
the caller. As a program: `loopback_server.py FOLDER PORT_FILE` serves until it is ended,
and writes the port to PORT_FILE once it listens (written whole: beside it, then renamed).
"""

import functools
import http.server
import os
import selectors
import sys
import threading


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass  # the scripts show the extension's trace, not the server's


class LoopbackServer:
    def __init__(self, folder):
        self._server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(_QuietHandler, directory=folder))
        self._server.daemon_threads = True
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    def serve_forever(self):
        self._server.serve_forever()

    def __enter__(self):
        self._wake_read, self._wake_write = os.pipe()
        self._thread = threading.Thread(target=self._serve_until_woken, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        # A byte on the pipe ends the loop at once; serve_forever's shutdown() would wait
        # for its next half-second poll, which every reviewed payload would pay.
        os.write(self._wake_write, b"x")
        self._thread.join()
        self._server.server_close()
        os.close(self._wake_read)
        os.close(self._wake_write)
        return False

    def _serve_until_woken(self):
        with selectors.DefaultSelector() as selector:
            selector.register(self._server, selectors.EVENT_READ)
            selector.register(self._wake_read, selectors.EVENT_READ)
            while True:
                ready = [key.fileobj for key, _ in selector.select()]
                if self._wake_read in ready:
                    return
                self._server.handle_request()


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    server = LoopbackServer(folder)
    with open(port_file + ".part", "w") as f:
        f.write(str(server.port))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
