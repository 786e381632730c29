#!/usr/bin/env python3
"""Writes the functions of the service program that one ordinary run executes, for the linker
to lay out first (ne_program in cmake/project_helpers.cmake). The build runs it whenever the
program's unordered copy changes (bundles/AttachmentServiceExtension/CMakeLists.txt).

The kernel maps a program's pages in windows of 64 KiB around each page it touches, so code
that a run executes, spread over the whole text, keeps all of it resident; laid out together
it keeps a few windows. The run: PROGRAM (in a bundle beside its Info.plist) attaching a 1 MB MP4
from a loopback HTTP server, under callgrind, which names every function executed. A name
the program no longer has is skipped by the linker, and a new function not in the list is
only placed after the listed ones, so a stale list costs memory, never correctness.

    startup_order.py PROGRAM OUT_FILE
"""

import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_bench import mp4_file  # noqa: E402


def main():
    if len(sys.argv) != 3:
        raise SystemExit("Usage: startup_order.py PROGRAM OUT_FILE")
    program = os.path.abspath(sys.argv[1])
    out_file = os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="startup-order.") as work:
        media = os.path.join(work, "media")
        downloads = os.path.join(work, "downloads")
        os.makedirs(media)
        os.makedirs(downloads)
        mp4_file(os.path.join(media, "clip.mp4"), 1_000_000)
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=media, **kwargs)

            def log_message(self, *args):
                pass
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            payload = os.path.join(work, "clip.json")
            with open(payload, "w") as f:
                json.dump({"aps": {"alert": {"title": "Clip", "body": "A clip."},
                                   "mutable-content": 1},
                           "ab": {"att": {"url": f"http://127.0.0.1:{server.server_port}/clip.mp4",
                                          "type": "mp4"}}}, f)
            profile = os.path.join(work, "callgrind.out")
            run = subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                                  f"--callgrind-out-file={profile}", program,
                                  "--notification", payload, "--tmp-dir", downloads],
                                 capture_output=True, text=True)
            if "Data fetched from server" not in run.stdout:
                raise SystemExit(f"the service program did not attach the clip:\n{run.stdout}"
                                 f"{run.stderr[-2000:]}")
            executed = []
            with open(profile) as f:
                for line in f:
                    match = re.match(r"c?fn=\(\d+\)(?: (.+))?$", line.rstrip("\n"))
                    if match and match.group(1):
                        executed.append(match.group(1))
        finally:
            server.shutdown()
    # callgrind names one of a function's aliases (a constructor's C1 and C2 share their
    # code); the linker places a section by any of them, so every alias is listed.
    address_of, names_at = {}, {}
    for line in subprocess.run(["nm", "--defined-only", program], capture_output=True,
                               text=True, check=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            address_of[fields[2]] = fields[0]
            names_at.setdefault(fields[0], []).append(fields[2])
    names = list(dict.fromkeys(alias for name in executed if name in address_of
                               for alias in names_at[address_of[name]]))
    # Written beside and renamed, so that a run that fails leaves the last list whole.
    with open(out_file + ".new", "w") as f:
        f.write("# The service program's functions that an ordinary run executes, laid out first by\n"
                "# the linker. Made by the build (scripts/lib/startup_order.py).\n")
        f.write("".join(name + "\n" for name in names))
    os.replace(out_file + ".new", out_file)
    print(f"{len(names)} functions written to {os.path.normpath(out_file)}")


if __name__ == "__main__":
    main()
