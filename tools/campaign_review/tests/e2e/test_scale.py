"""The campaign review at scale, run as a person runs scripts/preview: its cache (which
payloads a second review runs the programs on again, for each kind of change to what
decides their pictures), its shards and their merge, what it prints on a terminal and in
a CI log, and the bound on one oversized payload's output.

The programs are NE_BUILD_DIR's (harness.BUILD); the cache's cases run them from a copy of
its bundles (the executables linked, the bundles' other files copied), which the cases
change.
"""

import http.server
import json
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import threading
import unittest
from typing import Any, Callable, Iterable, Sequence

from campaign_review.tests.e2e.harness import BUILD, PREVIEW, ROOT, SANITIZED, SUNFLOWER


def preview(args: list[str], build: str | None = None, env: dict[str, str] | None = None,
            **kwargs: Any) -> subprocess.CompletedProcess[str]:
    environment = dict(os.environ, NE_BUILD_DIR=build or BUILD, NE_NO_BUILD="1", **(env or {}))
    return subprocess.run([PREVIEW] + args, env=environment, capture_output=True, text=True,
                          timeout=600, **kwargs)


def write_json(path: str, document: Any) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False)
    os.replace(path + ".part", path)


def payload(title: str, url: str | None = None,
            items: Sequence[str] = ("Seeds", "Pots")) -> dict[str, Any]:
    document = {"aps": {"alert": {"title": title, "body": f"{title}: tap to see them."},
                        "mutable-content": 1, "category": "expanded"},
                "imageIdentifier": "Female", "extendedNotificationData": list(items)}
    if url:
        document["ab"] = {"att": {"url": url, "type": "jpg"}}
    return document


def picture_of_other_bytes(source: str, target: str) -> None:
    """A JPEG whose bytes differ from `source`'s but that is still the same picture to a
    reader: a comment segment after the start of image."""
    with open(source, "rb") as f:
        data = f.read()
    comment = b"\xff\xfe\x00\x0bchanged!!"
    with open(target + ".part", "wb") as f:
        f.write(data[:2] + comment + data[2:])
    os.replace(target + ".part", target)


class OneFileServer:
    """A loopback HTTP server of the test's that answers every path with `body`."""

    def __init__(self) -> None:
        self.body = b""
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Content-Length", str(len(server.body)))
                self.end_headers()
                self.wfile.write(server.body)

            def log_message(self, format: str, *args: Any) -> None:
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()


def copy_build(target: str) -> None:
    """BUILD's programs in `target`: each bundle's executable linked, its other files
    copied (so a case may change them), and the banner tool behind a script that answers
    --list-devices from devices.json beside it when there is one (the device table is
    compiled into the tool; the script's own bytes never change)."""
    for bundle in ("AttachmentServiceExtension.appex", "ExpandedViewExtension.appex"):
        def copy(source: str, destination: str) -> None:
            if os.access(source, os.X_OK):
                os.link(source, destination)
            else:
                shutil.copy2(source, destination)
        shutil.copytree(os.path.join(BUILD, bundle), os.path.join(target, bundle),
                        copy_function=copy)
    os.link(os.path.join(BUILD, "NotificationBanner"), os.path.join(target, "banner.real"))
    with open(os.path.join(target, "NotificationBanner"), "w") as f:
        f.write('#!/bin/sh\nhere="$(dirname "$0")"\n'
                'if [ "$1" = --list-devices ] && [ -f "$here/devices.json" ]; then\n'
                '  exec cat "$here/devices.json"\nfi\nexec "$here/banner.real" "$@"\n')
    os.chmod(os.path.join(target, "NotificationBanner"), 0o755)


def drawn(out: str, names: Iterable[str]) -> dict[str, tuple[int, ...]]:
    """{name: the inode of each of its pictures}: a picture drawn again is a new file."""
    found = {}
    for name in names:
        pictures = []
        for directory, _, files in os.walk(os.path.join(out, name)):
            pictures += [os.stat(os.path.join(directory, f)).st_ino for f in sorted(files)
                         if f.endswith(".png")]
        found[name] = tuple(sorted(pictures))
    return found


def normalised(text: str, *folders: str) -> str:
    """A review's document with what differs between two runs of the same review made the
    same: the loopback server's port, the review folders' paths, the downloads' temporary
    names and the times."""
    text = re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:PORT", text)
    for folder in folders:
        text = text.replace(folder, "OUT")
    text = re.sub(r"CFNetworkDownload_[A-Za-z0-9]+", "CFNetworkDownload_X", text)
    # A sanitizer's shadow memory takes the service program over the device's budget by a
    # little more or less each run.
    text = re.sub(r"peak memory [0-9.]+ MiB", "peak memory N MiB", text)
    text = re.sub(r'"(\w*(?:[tT]ime|[dD]uration|[sS]econds)\w*)": [0-9.e+-]+', r'"\1": 0', text)
    text = re.sub(r'\b(time|timestamp)="[^"]*"', r'\1="0"', text)
    return text


class CacheTest(unittest.TestCase):
    """Each row changes one input of a campaign's review and reviews it again into the same
    folder: exactly the payloads whose inputs changed have their pictures drawn again."""

    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(prefix="campaign-review-cache-test.")
        self.build = os.path.join(self.work, "build")
        os.makedirs(self.build)
        copy_build(self.build)
        self.server = OneFileServer()
        with open(SUNFLOWER, "rb") as f:
            self.server.body = f.read()
        self.campaign = os.path.join(self.work, "campaign")
        media = os.path.join(self.campaign, "media")
        os.makedirs(media)
        shutil.copy(SUNFLOWER, os.path.join(media, "one.jpg"))
        shutil.copy(SUNFLOWER, os.path.join(media, "two.jpg"))
        self.mapped = os.path.join(self.work, "cdn")
        os.makedirs(self.mapped)
        shutil.copy(SUNFLOWER, os.path.join(self.mapped, "three.jpg"))
        self.payloads = {
            "plain": payload("No attachment"),
            "served-one": payload("Served", "http://127.0.0.1:{{PORT}}/media/one.jpg"),
            "served-two": payload("Served too", "http://127.0.0.1:{{PORT}}/media/two.jpg"),
            "mapped": payload("Mapped", "https://cdn.example.com/three.jpg"),
            "fetched": payload("Fetched", f"http://127.0.0.1:{self.server.port}/four.jpg"),
        }
        for name, document in self.payloads.items():
            write_json(os.path.join(self.campaign, name + ".json"), document)
        self.out = os.path.join(self.work, "review")
        self.cache = os.path.join(self.work, "cache")

    def tearDown(self) -> None:
        self.server.close()
        shutil.rmtree(self.work)

    def review(self, *extra: str, out: str | None = None) -> subprocess.CompletedProcess[str]:
        run = preview(["--out", out or self.out, "--cache", self.cache,
                       "--map-url", f"https://cdn.example.com/={self.mapped}",
                       "--allow-private-addresses", *extra, self.campaign], build=self.build)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run

    def entry_of(self, name: str) -> str:
        """The cache entry (its folder) whose review is the payload `name`'s."""
        entries = os.path.join(self.cache, "entries")
        found = []
        for directory, subdirs, files in os.walk(entries):
            if "entry.json" in files:
                record = os.path.join(directory, "entry.json")
                with open(record, encoding="utf-8") as f:
                    if json.load(f)["review"]["folder"] == name:
                        found.append((os.stat(record).st_mtime_ns, directory))
        self.assertTrue(found, f"no cache entry for {name}")
        # Earlier reviews' entries of the payload stay; the last one made is today's.
        return max(found)[1]

    def test_a_second_review_draws_again_exactly_the_payloads_whose_inputs_changed(self) -> None:
        everything = set(self.payloads)
        colour = os.path.join(self.build, "ExpandedViewExtension.appex", "Assets.xcassets",
                              "sunflowerYellowThree.colorset", "Contents.json")

        def payload_bytes() -> None:
            document = dict(self.payloads["plain"], extendedNotificationData=["Seeds", "Gloves"])
            write_json(os.path.join(self.campaign, "plain.json"), document)

        def served_bytes() -> None:
            picture_of_other_bytes(SUNFLOWER, os.path.join(self.campaign, "media", "one.jpg"))

        def mapped_bytes() -> None:
            picture_of_other_bytes(SUNFLOWER, os.path.join(self.mapped, "three.jpg"))

        def fetched_bytes() -> None:
            self.server.body = self.server.body[:2] + b"\xff\xfe\x00\x04ok" + self.server.body[2:]

        def bundle_file() -> None:
            with open(colour, encoding="utf-8") as f:
                document = json.load(f)
            text = json.dumps(document).replace('"0.', '"0.1', 1)
            self.assertNotEqual(text, json.dumps(document))
            with open(colour + ".part", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(colour + ".part", colour)

        def device_table() -> None:
            table = json.loads(subprocess.run([os.path.join(BUILD, "NotificationBanner"),
                                               "--list-devices"], capture_output=True,
                                              check=True).stdout)
            table[0]["name"] += " (renamed)"
            write_json(os.path.join(self.build, "devices.json"), table)

        def corrupt_entry() -> None:
            with open(os.path.join(self.entry_of("served-two"), "entry.json"), "r+b") as f:
                f.truncate(40)

        def foreign_entry() -> None:
            shutil.copy(os.path.join(self.entry_of("served-one"), "entry.json"),
                        os.path.join(self.entry_of("plain"), "entry.json"))

        cases: list[tuple[str, Callable[[], None], set[str]]] = [
            # (what changes, the change, the payloads drawn again)
            ("nothing", lambda: None, set()),
            ("one payload's bytes", payload_bytes, {"plain"}),
            ("a {{PORT}} attachment's bytes", served_bytes, {"served-one"}),
            ("a --map-url attachment's bytes", mapped_bytes, {"mapped"}),
            ("a fetched attachment's bytes", fetched_bytes, {"fetched"}),
            ("a file of the content extension's bundle", bundle_file, everything),
            ("the device table", device_table, everything),
            ("a corrupt cache entry", corrupt_entry, {"served-two"}),
            ("a cache entry of another key", foreign_entry, {"plain"}),
            ("nothing, after all that", lambda: None, set()),
        ]
        first = self.review()
        self.assertNotIn("from the cache", first.stdout)
        before = drawn(self.out, everything)
        with open(os.path.join(self.out, "summary.json"), encoding="utf-8") as f:
            summary = normalised(f.read())
        for what, change, expected in cases:
            with self.subTest(what):
                change()
                run = self.review()
                after = drawn(self.out, everything)
                again = {name for name in everything if after[name] != before[name]}
                self.assertEqual(again, expected, run.stdout)
                self.assertTrue(all(after[name] for name in everything), after)
                self.assertIn(f"; {len(everything) - len(expected)} from the cache"
                              if len(expected) < len(everything) else "light and dark\n",
                              run.stdout)
                before = after
        # The findings are the same however many came from the cache.
        with open(os.path.join(self.out, "summary.json"), encoding="utf-8") as f:
            final = json.loads(normalised(f.read()))
        first_summary = json.loads(summary)
        self.assertEqual([p["findings"] for p in final["payloads"]],
                         [p["findings"] for p in first_summary["payloads"]])

    def test_the_service_program_fetches_again_what_only_it_can_fetch(self) -> None:
        self.review()
        results = {n: os.stat(os.path.join(self.out, n, "service-result.json")).st_ino
                   for n in self.payloads}
        self.review()
        ran = {n for n in self.payloads
               if os.stat(os.path.join(self.out, n, "service-result.json")).st_ino != results[n]}
        self.assertEqual(ran, {"fetched"})

    def test_no_cache_draws_everything_and_keeps_nothing_and_a_cache_elsewhere_serves_another_folder(self) -> None:
        cache = os.path.join(self.work, "cache")
        self.review("--cache", cache)
        before = drawn(self.out, self.payloads)
        self.review("--no-cache")
        after = drawn(self.out, self.payloads)
        self.assertTrue(all(after[n] != before[n] for n in self.payloads))
        self.assertFalse(os.path.exists(os.path.join(self.out, ".cache")))
        # Another review folder, the same cache: nothing is drawn, every picture is there.
        other = os.path.join(self.work, "other")
        run = self.review("--cache", cache, out=other)
        self.assertIn(f"; {len(self.payloads)} from the cache", run.stdout)
        with open(os.path.join(other, "summary.json"), encoding="utf-8") as f:
            for entry in json.load(f)["payloads"]:
                self.assertEqual(len(entry["pictures"]), 12, entry["name"])
                for picture in entry["pictures"]:
                    self.assertTrue(os.path.isfile(os.path.join(other, picture["file"])))


class ShardTest(unittest.TestCase):
    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(prefix="campaign-review-shard-test.")
        self.campaign = os.path.join(self.work, "examples")
        shutil.copytree(os.path.join(ROOT, "examples"), self.campaign)
        # A name that sorts between the others, and two files of one name in two folders.
        shutil.copy(os.path.join(self.campaign, "expanded-male.json"),
                    os.path.join(self.campaign, "b-more.json"))
        os.makedirs(os.path.join(self.campaign, "again"))
        shutil.copy(os.path.join(self.campaign, "expanded-female.json"),
                    os.path.join(self.campaign, "again", "expanded-female.json"))

    def tearDown(self) -> None:
        shutil.rmtree(self.work)

    def documents(self, out: str) -> dict[str, str]:
        texts = {}
        for name in ("summary.json", "junit.xml"):
            with open(os.path.join(out, name), encoding="utf-8") as f:
                texts[name] = normalised(f.read(), out)
        return texts

    def test_the_shards_merge_is_the_unsharded_review(self) -> None:
        whole = os.path.join(self.work, "whole")
        run = preview(["--no-cache", "--out", whole, self.campaign])
        self.assertEqual(run.returncode, 1, run.stderr)  # examples/ has errors on purpose
        expected = self.documents(whole)
        count = len(json.loads(expected["summary.json"])["payloads"])
        for n in (1, 3, 5, count + 2):
            with self.subTest(shards=n):
                shards = []
                sizes = []
                for k in range(1, n + 1):
                    shard = os.path.join(self.work, f"shard-{n}-{k}")
                    run = preview(["--no-cache", "--shard", f"{k}/{n}", "--out", shard, self.campaign])
                    self.assertIn(run.returncode, (0, 1), run.stderr)
                    with open(os.path.join(shard, "summary.json"), encoding="utf-8") as f:
                        sizes.append(len(json.load(f)["payloads"]))
                    shards.append(shard)
                self.assertEqual(sum(sizes), count)
                self.assertLessEqual(max(sizes) - min(sizes), 1, sizes)
                merged = os.path.join(self.work, f"merged-{n}")
                run = preview(["--merge", merged] + list(reversed(shards)))
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(self.documents(merged), expected)
                with open(os.path.join(merged, "summary.json"), encoding="utf-8") as f:
                    for entry in json.load(f)["payloads"]:
                        for picture in entry["pictures"]:
                            self.assertTrue(os.path.isfile(os.path.join(merged, picture["file"])))

    def test_a_merge_of_shards_that_are_not_one_whole_is_refused(self) -> None:
        shards = {}
        for k in (1, 2, 3):
            shards[k] = os.path.join(self.work, f"shard-{k}")
            preview(["--no-cache", "--shard", f"{k}/3", "--out", shards[k], self.campaign])
        other = os.path.join(self.work, "other-2-of-2")
        preview(["--no-cache", "--shard", "2/2", "--out", other, self.campaign])
        not_a_shard = os.path.join(self.work, "whole")
        preview(["--no-cache", "--out", not_a_shard, os.path.join(self.campaign, "no-campaign.json")])
        cases: list[tuple[list[str], int, str]] = [
            ([shards[1], shards[3]], 2, "shard(s) 2 of 3 are missing"),
            ([shards[1], shards[2], shards[2], shards[3]], 2, "is given twice"),
            ([shards[1], other], 2, "is a shard of another review"),
            ([shards[1], not_a_shard], 2, "shard record"),
            ([], 64, "Usage: scripts/preview --merge"),
        ]
        for dirs, status, message in cases:
            with self.subTest(message):
                run = preview(["--merge", os.path.join(self.work, "merged")] + dirs)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(message, run.stderr)
        for text in ("0/3", "4/3", "x", "1/0"):
            with self.subTest(shard=text):
                run = preview(["--no-cache", "--shard", text, self.campaign])
                self.assertEqual(run.returncode, 64)
                self.assertIn("K/N", run.stderr)


class ProgressTest(unittest.TestCase):
    """The review of examples/ (payloads with errors, with warnings and with neither)."""

    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(prefix="campaign-review-progress-test.")
        self.out = os.path.join(self.work, "review")
        self.examples = os.path.join(ROOT, "examples")

    def tearDown(self) -> None:
        shutil.rmtree(self.work)

    def expected_lines(self) -> tuple[set[str], set[str]]:
        with open(os.path.join(self.out, "summary.json"), encoding="utf-8") as f:
            payloads = json.load(f)["payloads"]
        noisy = {p["name"] for p in payloads
                 if any(f["severity"] in ("error", "warning") for f in p["findings"])}
        return {p["name"] for p in payloads}, noisy

    def test_on_a_terminal_one_line_is_redrawn_and_only_payloads_with_findings_have_lines(self) -> None:
        leader, follower = pty.openpty()
        environment = dict(os.environ, NE_BUILD_DIR=BUILD, NE_NO_BUILD="1", COLUMNS="120")
        process = subprocess.Popen([PREVIEW, "--no-cache", "--out", self.out, self.examples],
                                   stdin=follower, stdout=follower, stderr=follower,
                                   env=environment, close_fds=True)
        os.close(follower)
        seen = b""
        while True:
            ready, _, _ = select.select([leader], [], [], 120)
            if not ready:
                process.kill()
                self.fail("no output for 120 s: " + seen.decode(errors="replace"))
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the other end closed: the review ended
                break
            if not chunk:
                break
            seen += chunk
        os.close(leader)
        self.assertEqual(process.wait(timeout=60), 1)
        text = seen.decode("utf-8")
        everyone, noisy = self.expected_lines()
        # Redrawn in place: each redraw returns to the line's start and clears it.
        redraws = re.findall(r"\r\x1b\[K(reviewed (\d+)/(\d+) payloads, (\d+) error\(s\), "
                             r"(\d+) warning\(s\)[^\r\n]*)", text)
        done = [int(r[1]) for r in redraws]
        self.assertEqual(done[0], 0)
        self.assertEqual(done[-1], len(everyone))
        self.assertEqual(done, sorted(done))
        self.assertTrue(all(int(r[2]) == len(everyone) for r in redraws))
        self.assertTrue(any("left" in r[0] for r in redraws), redraws)
        self.assertTrue(text.rstrip("\r\n").endswith("\x1b[K") or "Review of" in text.splitlines()[-2])
        shown = {line.split(": ", 1)[0] for line in text.replace("\r\x1b[K", "\n").splitlines()
                 if line.startswith("examples/") or line.startswith(self.examples)}
        shown = {os.path.relpath(n, ROOT) if n.startswith("/") else n for n in shown}
        self.assertEqual(shown, {os.path.relpath(n, ROOT) if n.startswith("/") else n for n in noisy})
        if not SANITIZED:  # where every payload has the sanitizer's memory warning
            self.assertLess(len(noisy), len(everyone))  # the check means something

    def test_elsewhere_every_payload_has_its_lines_and_nothing_controls_a_terminal(self) -> None:
        run = preview(["--no-cache", "--out", self.out, self.examples])
        self.assertEqual(run.returncode, 1)
        for stream in (run.stdout, run.stderr):
            self.assertIsNone(re.search(r"[\x00-\x08\x0b-\x1f\x7f]", stream), repr(stream))
        everyone, _ = self.expected_lines()
        shown = [line.split(": ", 1)[0] for line in run.stdout.splitlines()
                 if line.startswith(self.examples)]
        self.assertEqual(sorted(shown), sorted(everyone))


class BoundTest(unittest.TestCase):
    def test_an_oversized_payloads_output_stays_within_its_bound(self) -> None:
        cases = [
            # (items in the body's list, the finding, the bound on the payload's folder)
            (48000, "payload-unreadable", 64 << 10),  # 2.9 MB: over what the review reads
            (900, "payload-size", 12 << 20),          # the largest it runs, 16 times APNs's
        ]
        for count, code, bound in cases:
            with self.subTest(items=count):
                work = tempfile.mkdtemp(prefix="campaign-review-bound-test.")
                try:
                    items = [f"Item number {i} of a list far longer than any device shows"
                             for i in range(count)]
                    path = os.path.join(work, "huge.json")
                    write_json(path, payload("Huge", items=items))
                    out = os.path.join(work, "review")
                    run = preview(["--no-cache", "--out", out, path])
                    self.assertEqual(run.returncode, 1, run.stderr)
                    total = 0
                    for directory, _, files in os.walk(out):
                        for name in files:
                            total += os.path.getsize(os.path.join(directory, name))
                    self.assertLessEqual(total, bound)
                    with open(os.path.join(out, "summary.json"), encoding="utf-8") as f:
                        summary = json.load(f)
                    codes = {f["code"] for f in summary["payloads"][0]["findings"]}
                    self.assertIn(code, codes)
                finally:
                    shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main()
