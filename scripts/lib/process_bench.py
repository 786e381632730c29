#!/usr/bin/env python3
"""The programs as users run them, timed as whole processes (scripts/bench).

The service program against `curl -s -o FILE` on the same files from one nginx on a
loopback port of its own (valid MP4 files: an `ftyp` box, then random bytes, of 1 MB and
50 MB), and its run on a payload without a campaign against `curl --version`; the content
program's `--render` of bodies of 10, 1,000 and 100,000 items against the 10-item one.

Runs are paired: each round runs both commands of a comparison back to back, in turns of
order, so that the machine's load shifts both alike; a figure is the median over the rounds,
a ratio the median of the rounds' ratios, and its spread the lowest and highest of them.
Wall time is measured around the process. Peak memory is the kernel's maximum resident set
size of the process, read by GNU time in rounds of their own: a child forked from this
script would count the script's own pages from before its exec.

    process_bench.py BUILD_DIR OUT_FILE [--rounds N]

OUT_FILE gets one JSON document: {"rows": [{"benchmark", "case", "figure", "anchor",
"anchorFigure", "ratio", "spread"}], "notes": [...]}.
"""

import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mp4_file(path, size):
    brands = b"isomiso2mp41"
    box = (16 + len(brands)).to_bytes(4, "big") + b"ftypisom" + (0x200).to_bytes(4, "big") + brands
    rng = random.Random(size)
    with open(path, "wb") as out:
        out.write(box)
        left = size - len(box)
        while left > 0:
            chunk = min(left, 1 << 20)
            out.write(rng.randbytes(chunk))
            left -= chunk


class Nginx:
    """One nginx serving `root` on 127.0.0.1:port, in a private prefix."""

    def __init__(self, root, work):
        self.port = free_port()
        self.prefix = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.prefix, "logs"))
        os.makedirs(os.path.join(self.prefix, "tmp"))
        self.pid_file = os.path.join(self.prefix, "nginx.pid")
        conf = os.path.join(self.prefix, "nginx.conf")
        tmp = os.path.join(self.prefix, "tmp")
        with open(conf, "w") as f:
            f.write(f"""worker_processes 1;
daemon off;
pid {self.pid_file};
error_log {self.prefix}/logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {tmp}; proxy_temp_path {tmp}; fastcgi_temp_path {tmp};
  uwsgi_temp_path {tmp}; scgi_temp_path {tmp};
  server {{ listen 127.0.0.1:{self.port}; root {root}; sendfile on; }}
}}
""")
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen([nginx, "-c", conf, "-p", self.prefix],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                return
            except OSError:
                time.sleep(0.02)
        self.stop()
        raise SystemExit("nginx did not start on a loopback port")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


GNU_TIME = "/usr/bin/time"


def run_once(command, cwd, measure_memory):
    """(wall seconds, peak KiB or 0, exit status, standard error) of one run of `command`."""
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as peak_file:
        if measure_memory:
            command = [GNU_TIME, "-f", "%M", "-o", peak_file.name] + command
        start = time.perf_counter()
        status = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err).returncode
        wall = time.perf_counter() - start
        err.seek(0)
        peak = int(peak_file.read().split()[-1]) if measure_memory else 0
        return wall, peak, status, err.read().decode(errors="replace")


def paired(mine, anchor, runs, cwd, between=None):
    """Medians and ratios of `runs` paired rounds of two commands (after one warm-up each),
    for wall time, then as many for peak memory."""
    samples = {"mine": [], "anchor": []}
    peaks = {"mine": [], "anchor": []}
    errors = []
    for command in (mine, anchor):
        run_once(command, cwd, False)
        if between:
            between()
    for measure_memory in (False, True):
        for i in range(runs):
            order = ((("mine", mine), ("anchor", anchor)) if i % 2 == 0
                     else (("anchor", anchor), ("mine", mine)))
            for name, command in order:
                wall, peak, status, err = run_once(command, cwd, measure_memory)
                if status != 0:
                    errors.append(f"{os.path.basename(command[0])} exited with {status}: "
                                  f"{err.strip()[:200]}")
                if measure_memory:
                    peaks[name].append((peak, peak, err))
                else:
                    samples[name].append((wall, peak, err))
                if between:
                    between()
    def summary(index):
        source = samples if index == 0 else peaks
        mine_values = [s[index] for s in source["mine"]]
        anchor_values = [s[index] for s in source["anchor"]]
        ratios = [m / a for m, a in zip(mine_values, anchor_values) if a > 0]
        return (statistics.median(mine_values), statistics.median(anchor_values),
                statistics.median(ratios), min(ratios), max(ratios))
    return summary(0), summary(1), samples["mine"] + peaks["mine"], errors


def seconds(value):
    return f"{value * 1000:.1f} ms" if value < 1 else f"{value:.2f} s"


def spread(low, high):
    return f"{low:.2f}-{high:.2f}"


def main():
    args = sys.argv[1:]
    runs = 15
    if "--rounds" in args:
        at = args.index("--rounds")
        runs = int(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2:
        raise SystemExit("usage: process_bench.py BUILD_DIR OUT_FILE [--rounds N]")
    build, out_file = (os.path.abspath(a) for a in args)
    service = os.path.join(build, "AttachmentServiceExtension.appex", "AttachmentServiceExtension")
    content = os.path.join(build, "ExpandedViewExtension.appex", "ExpandedViewExtension")
    rows, notes = [], []
    work = tempfile.mkdtemp(prefix="process-bench.")
    os.chmod(work, 0o755)  # nginx's workers run as another user, and read the files below
    server = None
    try:
        media = os.path.join(work, "media")
        downloads = os.path.join(work, "downloads")
        os.makedirs(media)
        os.makedirs(downloads)
        sizes = {"1 MB": 1_000_000, "50 MB": 50_000_000}
        for label, size in sizes.items():
            mp4_file(os.path.join(media, f"clip-{size}.mp4"), size)
        server = Nginx(media, work)
        for size in sizes.values():
            url = f"http://127.0.0.1:{server.port}/clip-{size}.mp4"
            with urllib.request.urlopen(url) as response:
                if response.status != 200 or len(response.read()) != size:
                    raise SystemExit(f"nginx does not serve {url} whole")

        def clear_downloads():
            for name in os.listdir(downloads):
                os.remove(os.path.join(downloads, name))

        budget_warnings = 0
        for label, size in sizes.items():
            url = f"http://127.0.0.1:{server.port}/clip-{size}.mp4"
            payload = os.path.join(work, f"clip-{size}.json")
            with open(payload, "w") as f:
                json.dump({"aps": {"alert": {"title": "Clip", "body": "A clip."}, "mutable-content": 1},
                           "ab": {"att": {"url": url, "type": "mp4"}}}, f)
            mine = [service, "--notification", payload, "--tmp-dir", downloads]
            attached = subprocess.run(mine, capture_output=True, text=True).stdout
            clear_downloads()
            if "Data fetched from server" not in attached or "Displaying original" in attached:
                raise SystemExit(f"the service program did not attach {url}:\n{attached}")
            anchor = ["curl", "-s", "-o", os.path.join(downloads, "curl.mp4"), url]
            time_, peak, samples, errors = paired(mine, anchor, runs, work, clear_downloads)
            notes.extend(errors)
            budget_warnings += sum(1 for s in samples if "is above the device" in s[2])
            rows.append(("service program, wall", label, seconds(time_[0]), "curl -s -o",
                         seconds(time_[1]), f"{time_[2]:.2f}", spread(time_[3], time_[4])))
            rows.append(("service program, peak memory", label, f"{peak[0] / 1024:.1f} MiB",
                         "curl -s -o", f"{peak[1] / 1024:.1f} MiB", f"{peak[2]:.2f}",
                         spread(peak[3], peak[4])))
        notes.append(f"budget warnings in the service runs: {budget_warnings}")

        payload = os.path.join(work, "no-campaign.json")
        with open(payload, "w") as f:
            json.dump({"aps": {"alert": {"title": "Shipped", "body": "It arrives Thursday."},
                               "mutable-content": 1}}, f)
        time_, peak, _, errors = paired([service, "--notification", payload, "--tmp-dir", downloads],
                                        ["curl", "--version"], runs, work)
        notes.extend(errors)
        rows.append(("service program, wall", "no campaign", seconds(time_[0]), "curl --version",
                     seconds(time_[1]), f"{time_[2]:.2f}", spread(time_[3], time_[4])))

        def body(count):
            path = os.path.join(work, f"body-{count}.json")
            with open(path, "w") as f:
                json.dump({"aps": {"alert": {"title": "Autumn picks", "body": "b"}, "category": "expanded"},
                           "imageIdentifier": "Female",
                           "extendedNotificationData": [f"Offer {i} today" for i in range(count)]}, f)
            return [content, "--notification", path, "--max-payload-bytes", "100000000",
                    "--render", os.path.join(work, f"body-{count}.png")]
        for count in (1_000, 100_000):
            time_, peak, _, errors = paired(body(count), body(10), max(3, runs // 3), work)
            notes.extend(errors)
            rows.append(("content program --render, wall", f"{count:,} items", seconds(time_[0]),
                         "10 items", seconds(time_[1]), f"{time_[2]:.2f}", spread(time_[3], time_[4])))
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    with open(out_file, "w") as f:
        json.dump({"rows": [dict(zip(("benchmark", "case", "figure", "anchor", "anchorFigure",
                                      "ratio", "spread"), r)) for r in rows], "notes": notes}, f)


if __name__ == "__main__":
    main()
