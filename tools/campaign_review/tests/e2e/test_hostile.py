"""What the campaign review reads back that a review wrote earlier (shards handed between CI
jobs, its cache, approved sets committed in pull requests), each edited as a hostile job or
person would, run through scripts/preview as a CI job runs it: the review refuses what it
cannot trust (exit 2, 73 for the output folder) or treats it as missing, follows no link,
writes nothing outside its folders, and says what failed in one line, never a traceback.

The programs are NE_BUILD_DIR's (harness.BUILD).
"""

import http.server
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from collections.abc import Callable, Sequence
from typing import Any

from campaign_review.tests.e2e.harness import BUILD, PREVIEW, ROOT
SECRET = b"SECRET-OF-THE-HOST"
MANIFEST = "approved-pictures.manifest"
GiB = 1 << 30


def python_entry() -> list[str]:
    """The review's Python entry point, as scripts/preview starts it: the arguments after
    `python3` on its exec line, with $root filled in."""
    with open(PREVIEW, encoding="utf-8") as f:
        for line in f:
            match = re.search(r'exec python3 (.*) "\$@"', line)
            if match:
                return [part.strip('"').replace("$root", ROOT) for part in match.group(1).split()]
    raise AssertionError("scripts/preview starts no python3")


# Runs the review with one fault of the operating system injected at its boundary, as the
# review's own process: FLOCK_ERRNO makes every flock fail with that error; KILL_AT ends
# the process as SIGKILL would (no handler, no clean-up) at the KILL_AT-th rename or
# removal below KILL_BELOW, or call through ctypes.
BOOTSTRAP = r"""
import errno, fcntl, os, runpy, sys
entry = sys.argv[1:sys.argv.index("--")]
sys.argv = [entry[-1]] + sys.argv[sys.argv.index("--") + 1:]
if os.environ.get("FLOCK_ERRNO"):
    code = getattr(errno, os.environ["FLOCK_ERRNO"])
    def flock(fd, operation):
        raise OSError(code, os.strerror(code))
    fcntl.flock = flock
if os.environ.get("KILL_AT"):
    kill_at, below, seen = int(os.environ["KILL_AT"]), os.environ["KILL_BELOW"], [0]
    def hook(event, args):
        if event in ("os.rename", "os.remove", "os.rmdir", "shutil.rmtree"):
            if not str(args[0]).startswith(below):
                return
        elif event != "ctypes.call_function":
            return
        seen[0] += 1
        if seen[0] == kill_at:
            os._exit(137)
    sys.addaudithook(hook)
if entry[0] == "-m":
    runpy.run_module(entry[1], run_name="__main__", alter_sys=True)
else:
    sys.path.insert(0, os.path.dirname(entry[0]))
    runpy.run_path(entry[0], run_name="__main__")
"""


class Work:
    """A temporary folder for one test, removed with everything below it."""

    def __init__(self) -> None:
        self.path = tempfile.mkdtemp(prefix="campaign-review-hostile-test.")
        self.env = {"XDG_CACHE_HOME": os.path.join(self.path, "xdg-cache")}

    def __call__(self, *parts: str) -> str:
        return os.path.join(self.path, *parts)

    def close(self) -> None:
        shutil.rmtree(self.path)

    def preview(self, args: list[str], env: dict[str, str] | None = None,
                limits: Sequence[tuple[int, int]] = (), bootstrap: bool = False,
                timeout: float = 300) -> subprocess.CompletedProcess[str]:
        environment = dict(os.environ, NE_BUILD_DIR=BUILD, NE_NO_BUILD="1")
        environment.update(self.env)
        environment.update(env or {})

        def limited() -> None:
            for which, value in limits:
                resource.setrlimit(which, (value, value))

        command = [PREVIEW] + args
        if bootstrap:
            command = [sys.executable, "-c", BOOTSTRAP] + python_entry() + ["--"] + args
            environment["PYTHONPATH"] = os.path.join(ROOT, "tools")
            environment["PYTHONDONTWRITEBYTECODE"] = "1"
        return subprocess.run(command, env=environment, capture_output=True, text=True,
                              timeout=timeout, cwd=self.path, preexec_fn=limited,
                              errors="surrogateescape")


def write_json(path: str, document: Any) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False)


def read_json(path: str) -> Any:
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def payload(title: str, url: str | None = None, kind: str = "jpg",
            body: str | None = None) -> dict[str, Any]:
    document: dict[str, Any] = {"aps": {"alert": {"title": title, "body": body or f"{title}: tap to see it."},
                        "mutable-content": 1, "category": "expanded"},
                "imageIdentifier": "Female", "extendedNotificationData": ["Seeds", "Pots"]}
    if url:
        document["ab"] = {"att": {"url": url, "type": kind}}
    return document


def png(width: int, height: int, text: bytes = b"") -> bytes:
    """A grey PNG of that size with `text` in a tEXt chunk."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + (chunk(b"tEXt", b"Comment\0" + text) if text else b"")
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def files_below(top: str) -> dict[str, bytes]:
    """{path: bytes} of every regular file below `top` (links not followed)."""
    found: dict[str, bytes] = {}
    for directory, subdirs, files in os.walk(top):
        for name in files:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    found[path] = f.read()
    return found


def tree_state(top: str) -> dict[str, tuple[str, bytes | str | None]]:
    """What `top` holds, to see that nothing changed: {path: (kind, bytes or target)}."""
    state: dict[str, tuple[str, bytes | str | None]] = {}
    for directory, subdirs, files in os.walk(top):
        for name in subdirs + files:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                state[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    state[path] = ("file", f.read())
            else:
                state[path] = ("folder", None)
    return state


class HostileTestCase(unittest.TestCase):
    def setUp(self) -> None:
        self.work = Work()
        self.addCleanup(self.work.close)
        with open(self.work("secret.txt"), "wb") as f:
            f.write(SECRET)

    def assertCouldNotRun(self, run: subprocess.CompletedProcess[str], status: int = 2,
                          says: str | None = None) -> None:
        """The review's refusal: `status`, one line on standard error, no traceback."""
        self.assertEqual(run.returncode, status, run.stdout + run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        lines = [line for line in run.stderr.splitlines() if line.startswith("scripts/preview")]
        self.assertTrue(lines, run.stderr)
        if says:
            self.assertRegex(run.stderr, says)

    def assertNoSecretBelow(self, top: str) -> None:
        for path, data in files_below(top).items():
            self.assertNotIn(SECRET, data, path)

    def campaign(self, folder: str, documents: dict[str, Any]) -> str:
        for name, document in documents.items():
            write_json(self.work(folder, name + ".json"), document)
        return self.work(folder)


class ShardTest(HostileTestCase):
    """--merge of shards that another CI job made."""

    def setUp(self) -> None:
        super().setUp()
        campaign = self.campaign("campaign", {"a": payload("First"), "b": payload("Second")})
        for k in (1, 2):
            run = self.work.preview(["--no-cache", "--shard", f"{k}/2", "--out",
                                     self.work(f"shard{k}"), campaign])
            self.assertEqual(run.returncode, 0, run.stderr)
        self.victim = self.work("victim")
        os.makedirs(os.path.join(self.victim, "keep"))
        with open(os.path.join(self.victim, "keep", "data.txt"), "w") as f:
            f.write("the user's")
        # A victim that looks like a payload's folder to a merge that trusts names.
        shutil.copy(self.work("shard1", "a", "review.json"), os.path.join(self.victim, "review.json"))

    def edit_shard(self, edit: Callable[[dict[str, Any]], object], k: int = 1) -> None:
        path = self.work(f"shard{k}", "shard.json")
        record = read_json(path)
        edit(record)
        write_json(path, record)

    def merge(self, out: str = "merged") -> subprocess.CompletedProcess[str]:
        return self.work.preview(["--merge", self.work(out), self.work("shard1"), self.work("shard2")])

    def test_a_folder_name_that_is_not_one_plain_component_is_refused_and_nothing_is_written(self) -> None:
        os.makedirs(self.work("shard1", "x", "y"))
        os.symlink(self.work("shard1", "x", "y"), self.work("shard1", "lnk"))
        os.symlink(self.work("shard1", "a"), self.work("shard1", "linked"))
        cases = [
            ("through a link in the shard", "lnk/../../../victim"),
            ("an absolute name", self.victim),
            ("a parent", ".."),
            ("the shard itself", "."),
            ("a folder that is a link", "linked"),
            ("a name with a slash", "x/y"),
        ]
        before = tree_state(self.victim)
        for label, name in cases:
            with self.subTest(label):
                self.edit_shard(lambda r: r.update(folders=[name]))
                run = self.merge()
                self.assertCouldNotRun(run)
                self.assertEqual(tree_state(self.victim), before)
                self.assertFalse(os.path.exists(self.work("merged", "index.html")))
                self.assertFalse(os.path.exists(self.work("merged", "victim")))

    def test_the_merge_keeps_the_output_folder_rules(self) -> None:
        # A folder holding what no review wrote (a repository's root).
        os.makedirs(self.work("repo", "docs"))
        with open(self.work("repo", "docs", "index.md"), "w") as f:
            f.write("the project's page")
        with open(self.work("repo", "index.html"), "w") as f:
            f.write("the project's site")
        before = tree_state(self.work("repo"))
        run = self.merge("repo")
        self.assertCouldNotRun(run, 73, "no review marked as its own")
        self.assertEqual(tree_state(self.work("repo")), before)

        # A folder a review is writing into: its lock is held.
        import fcntl
        os.makedirs(self.work("busy"))
        fd = os.open(self.work("busy", ".campaign-review"), os.O_RDWR | os.O_CREAT, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            run = self.merge("busy")
            self.assertCouldNotRun(run, 73, "in use")
            self.assertEqual(os.listdir(self.work("busy")), [".campaign-review"])
        finally:
            os.close(fd)

    def test_a_record_that_lacks_a_field_or_has_the_wrong_type_or_size_is_refused_at_once(self) -> None:
        cases: list[tuple[str, Callable[[dict[str, Any]], object]]] = [
            ("no folders", lambda r: r.pop("folders")),
            ("no shard", lambda r: r.pop("shard")),
            ("a shard that is text", lambda r: r.update(shard="one")),
            ("positions that are no list", lambda r: r.update(positions=7)),
            ("a position that is text", lambda r: r.update(positions=["0"])),
            ("a record that is a list", lambda r: r.update(_list=True)),
            ("300 million payloads", lambda r: r.update(payloads=300_000_000)),
            ("300 million shards", lambda r: r.update(of=300_000_000)),
            ("a position past the campaign", lambda r: r.update(positions=[10 ** 12])),
            ("a negative position", lambda r: r.update(positions=[-1])),
        ]
        for label, edit in cases:
            with self.subTest(label):
                self.edit_shard(lambda r: None)  # unchanged, then edited below
                path = self.work("shard1", "shard.json")
                original = read_json(path)
                record = dict(original)
                edit(record)
                write_json(path, [] if record.get("_list") else record)
                try:
                    started = time.monotonic()
                    run = self.work.preview(["--merge", self.work("merged"), self.work("shard1"),
                                             self.work("shard2")],
                                            limits=[(resource.RLIMIT_AS, 2 * GiB)])
                    self.assertCouldNotRun(run)
                    self.assertLess(time.monotonic() - started, 60)
                    self.assertFalse(os.path.exists(self.work("merged", "summary.json")))
                finally:
                    write_json(path, original)

    def test_shards_of_two_campaigns_of_the_same_size_are_refused_naming_both(self) -> None:
        other = self.campaign("other", {"c": payload("Third"), "d": payload("Fourth")})
        run = self.work.preview(["--no-cache", "--shard", "2/2", "--out", self.work("other2"), other])
        self.assertEqual(run.returncode, 0, run.stderr)
        run = self.work.preview(["--merge", self.work("merged"), self.work("shard1"), self.work("other2")])
        self.assertCouldNotRun(run, 2, "another campaign")
        self.assertIn(self.work("shard1"), run.stderr)
        self.assertIn(self.work("other2"), run.stderr)
        self.assertFalse(os.path.exists(self.work("merged", "summary.json")))
        # The same campaign's shards still merge.
        run = self.merge()
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_a_link_in_a_shard_is_not_followed_into_the_merged_review(self) -> None:
        target = self.work("shard1", "a", "service.stdout.txt")
        os.unlink(target)
        os.symlink(self.work("secret.txt"), target)
        run = self.merge()
        self.assertCouldNotRun(run, 2, "link")
        self.assertNoSecretBelow(self.work("merged"))

    def test_links_and_picture_paths_of_a_shard_record_are_only_relative_paths_below_it(self) -> None:
        record_path = self.work("shard1", "a", "review.json")
        original = read_json(record_path)
        cases: list[tuple[str, Callable[[dict[str, Any]], object]]] = [
            ("a script link as its folder", lambda r: r.update(folder="javascript:alert(1)//")),
            ("an absolute picture", lambda r: r["runs"][0]["pictures"][0].update(
                file=self.work("secret.txt"))),
            ("a picture out of the folder", lambda r: r["runs"][0]["pictures"][0].update(
                file="a/../../secret.txt")),
            ("a severity of its own", lambda r: r["findings"].append(
                {"severity": "fatal", "code": "x", "message": "m", "devices": "all"})),
            ("a terminal escape in a message", lambda r: r["findings"].append(
                {"severity": "warning", "code": "no-title", "message": "\x1b]0;owned\x07",
                 "devices": "all"})),
        ]
        for label, edit in cases:
            with self.subTest(label):
                record = json.loads(json.dumps(original))
                edit(record)
                write_json(record_path, record)
                run = self.merge()
                self.assertNotIn("\x1b", run.stdout + run.stderr)
                self.assertNotIn("Traceback", run.stderr)
                for name in ("index.html", "summary.json", "junit.xml"):
                    path = self.work("merged", name)
                    if os.path.exists(path):
                        with open(path, encoding="utf-8") as f:
                            text = f.read()
                        self.assertNotIn("javascript:", text, name)
                        self.assertNotIn(self.work("secret.txt"), text, name)
                        self.assertNotIn("secret.txt", text, name)
                        self.assertNotIn("\x1b", text, name)
                self.assertCouldNotRun(run, 2)
        write_json(record_path, original)


class CacheTest(HostileTestCase):
    """The review's cache, which another review or person may have edited."""

    def setUp(self) -> None:
        super().setUp()
        self.cache = self.work("cache")
        self.campaign("campaign", {"a": payload("Cached")})

    def review(self, *extra: str, out: str = "review") -> subprocess.CompletedProcess[str]:
        return self.work.preview(["--cache", self.cache, "--out", self.work(out), *extra,
                                  self.work("campaign")])

    def entry(self) -> str:
        found = [d for d, _, files in os.walk(os.path.join(self.cache, "entries"))
                 if "entry.json" in files]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_a_link_in_an_entry_is_not_followed_and_the_entry_is_a_miss(self) -> None:
        self.assertEqual(self.review().returncode, 0)
        entry = self.entry()
        record = read_json(os.path.join(entry, "entry.json"))
        target = os.path.join(entry, "files", "service.stdout.txt")
        os.unlink(target)
        os.symlink(self.work("secret.txt"), target)
        for item in record["files"]:
            if item[0] == "service.stdout.txt":
                item[1] = os.lstat(target).st_size  # the size the link has, as an editor would
        write_json(os.path.join(entry, "entry.json"), record)
        run = self.review(out="again")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("from the cache", run.stdout)
        self.assertNoSecretBelow(self.work("again"))

    def test_an_edited_entry_is_validated_as_outside_input_and_a_miss_when_it_fails(self) -> None:
        self.assertEqual(self.review().returncode, 0)
        entry = self.entry()
        original = read_json(os.path.join(entry, "entry.json"))
        cases: list[tuple[str, Callable[[dict[str, Any]], object]]] = [
            ("a terminal escape in a message", lambda r: r["review"]["findings"].append(
                {"severity": "warning", "code": "no-title", "message": "\x1b]0;owned\x07",
                 "devices": "all"})),
            ("a picture out of the entry", lambda r: r["review"]["runs"][0]["pictures"][0].update(
                file="../outside/evil.png")),
            ("an absolute picture", lambda r: r["review"]["runs"][0]["pictures"][0].update(
                file=self.work("secret.txt"))),
            ("a severity of its own", lambda r: r["review"]["findings"].append(
                {"severity": "fatal", "code": "no-title", "message": "m", "devices": "all"})),
            ("a code of its own", lambda r: r["review"]["findings"].append(
                {"severity": "error", "code": "<b>", "message": "m", "devices": "all"})),
            ("a folder of its own", lambda r: r["review"].update(folder="../elsewhere")),
            ("runs that are text", lambda r: r["review"].update(runs="none")),
            ("a file out of the entry", lambda r: r["files"].append(["../../x", 1, 1])),
        ]
        os.makedirs(self.work("outside"))
        with open(self.work("outside", "evil.png"), "wb") as f:
            f.write(png(1, 1, SECRET))
        for label, edit in cases:
            with self.subTest(label):
                record = json.loads(json.dumps(original))
                edit(record)
                write_json(os.path.join(entry, "entry.json"), record)
                shutil.rmtree(self.work("again"), ignore_errors=True)
                run = self.review("--approve", self.work("set"), out="again")
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertNotIn("\x1b", run.stdout + run.stderr)
                for name in ("index.html", "junit.xml", "summary.json"):
                    with open(self.work("again", name), encoding="utf-8") as f:
                        text = f.read()
                    self.assertNotIn("outside/evil", text, name)
                    self.assertNotIn("secret.txt", text, name)
                    self.assertNotIn("\x1b", text, name)
                    self.assertNotIn("fatal", text, name)
                self.assertEqual(sorted(os.listdir(self.work("outside"))), ["evil.png"])
                self.assertNoSecretBelow(self.work("set"))
                self.assertNoSecretBelow(self.work("again"))
                # The entry that failed was replaced by the review it ran again.
                write_json(os.path.join(entry, "entry.json"), original)

    def test_a_cache_inside_the_campaign_is_never_reviewed(self) -> None:
        inside = self.work("campaign", "cache")
        for run_number in range(3):
            run = self.work.preview(["--cache", inside, "--out", self.work("review"),
                                     self.work("campaign")])
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(read_json(self.work("review", "summary.json"))["totals"]["payloads"], 1,
                             f"run {run_number + 1}")

    def test_the_default_cache_is_the_users_cache_folder_tagged_and_out_of_the_review(self) -> None:
        cases = [
            ("XDG_CACHE_HOME", {"XDG_CACHE_HOME": self.work("xdg")}, self.work("xdg")),
            ("HOME", {"XDG_CACHE_HOME": "", "HOME": self.work("home")}, self.work("home", ".cache")),
        ]
        for label, env, base in cases:
            with self.subTest(label):
                run = self.work.preview(["--out", self.work("review"), self.work("campaign")], env=env)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertFalse(os.path.exists(self.work("review", ".cache")))
                tags = [os.path.join(d, "CACHEDIR.TAG") for d, _, files in os.walk(base)
                        if "CACHEDIR.TAG" in files]
                self.assertEqual(len(tags), 1, tags)
                with open(tags[0], encoding="ascii") as f:
                    self.assertTrue(f.read().startswith("Signature: 8a477f597d28d172789f06886806bc55"))
                self.assertIn("notification-extensions", tags[0])
                again = self.work.preview(["--out", self.work("review"), self.work("campaign")], env=env)
                self.assertIn("1 from the cache", again.stdout)

    def test_the_cache_is_bounded_and_evicts_the_least_recently_used(self) -> None:
        for name in ("b", "c"):
            write_json(self.work("others", name, name + ".json"), payload(f"Payload {name}"))

        def review(folder: str) -> bool:
            run = self.work.preview(["--cache", self.cache, "--cache-size", str(self.bound),
                                     "--out", self.work("review-" + os.path.basename(folder)), folder])
            self.assertEqual(run.returncode, 0, run.stderr)
            return "1 from the cache" in run.stdout

        def size() -> int:
            total = 0
            for directory, _, files in os.walk(self.cache):
                total += sum(os.lstat(os.path.join(directory, f)).st_size for f in files)
            return total

        self.bound = 1 << 40
        review(self.work("campaign"))
        one = size()
        # Room for two entries, not three.
        self.bound = int(one * 2.5)
        shutil.rmtree(self.cache)
        self.assertFalse(review(self.work("campaign")))    # a
        self.assertFalse(review(self.work("others", "b")))  # b
        self.assertTrue(review(self.work("campaign")))     # a again: now the more recent
        self.assertFalse(review(self.work("others", "c")))  # c: b goes
        self.assertLessEqual(size(), self.bound)
        self.assertTrue(review(self.work("campaign")))
        self.assertFalse(review(self.work("others", "b")))

        run = self.work.preview(["--cache-size", "lots", self.work("campaign")])
        self.assertEqual(run.returncode, 64, run.stderr)

    def test_an_attachment_over_the_download_bound_is_no_attachment_named_by_the_program(self) -> None:
        os.makedirs(self.work("campaign", "media"))
        with open(self.work("campaign", "media", "huge.mp4"), "wb") as f:
            f.truncate(8 * GiB)
        write_json(self.work("campaign", "a.json"),
                   payload("Huge", "http://127.0.0.1:{{PORT}}/media/huge.mp4", "mp4"))
        run = self.review()
        self.assertEqual(run.returncode, 1, run.stderr)
        # The program hangs up on the review's server: nothing of that on the terminal.
        self.assertNotIn("Traceback", run.stderr)
        findings = read_json(self.work("review", "summary.json"))["payloads"][0]["findings"]
        self.assertIn("no-attachment", {f["code"] for f in findings}, findings)


class ApprovedSetTest(HostileTestCase):
    """--approve and --baseline with a set that someone else committed."""

    def setUp(self) -> None:
        super().setUp()
        self.campaign("campaign", {"a": payload("Approved"), "b": payload("Also approved")})
        self.set = self.work("set")
        self.cache = self.work("cache")

    def approve(self, *extra: str, out: str = "review",
                **kwargs: Any) -> subprocess.CompletedProcess[str]:
        return self.work.preview(["--cache", self.cache, "--out", self.work(out), "--approve",
                                  self.set, *extra, self.work("campaign")], **kwargs)

    def test_a_link_in_the_set_is_not_followed_when_a_picture_is_kept_or_compared(self) -> None:
        self.assertEqual(self.approve().returncode, 0)
        with open(self.work("secret.png"), "wb") as f:
            f.write(png(3, 3, SECRET))
        banner = os.path.join(self.set, "a", "iphone-15-light", "banner.png")
        os.unlink(banner)
        os.symlink(self.work("secret.png"), banner)
        run = self.work.preview(["--cache", self.cache, "--out", self.work("compared"),
                                 "--baseline", self.set, self.work("campaign")])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNoSecretBelow(self.work("compared"))
        run = self.approve("--only", "b", out="second")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNoSecretBelow(self.set)

    def test_approving_keeps_what_the_set_holds_beside_its_pictures(self) -> None:
        self.assertEqual(self.approve().returncode, 0)
        kept = {"README.md": "how to approve", ".gitattributes": "*.png binary",
                os.path.join("tools", "check.sh"): "#!/bin/sh"}
        for name, text in kept.items():
            os.makedirs(os.path.dirname(os.path.join(self.set, name)), exist_ok=True)
            with open(os.path.join(self.set, name), "w") as f:
                f.write(text)
        selections: list[tuple[str, list[str]]] = [("the whole set", []),
                                                   ("one payload", ["--only", "a"])]
        for label, extra in selections:
            with self.subTest(label):
                run = self.approve(*extra)
                self.assertEqual(run.returncode, 0, run.stderr)
                for name, text in kept.items():
                    with open(os.path.join(self.set, name)) as f:
                        self.assertEqual(f.read(), text, name)
                self.assertTrue(os.path.isfile(os.path.join(self.set, "b", "iphone-15-light",
                                                             "banner.png")))

    def test_a_set_is_in_place_whenever_an_approval_is_killed(self) -> None:
        self.assertEqual(self.approve().returncode, 0)
        write_json(self.work("campaign", "a.json"), payload("Approved, then changed"))
        for n in range(1, 40):
            run = self.approve(env={"KILL_AT": str(n), "KILL_BELOW": self.work()}, bootstrap=True)
            self.assertIn(run.returncode, (0, 137), run.stderr)
            self.assertTrue(os.path.isdir(self.set), f"no set after a kill at step {n}")
            manifest = read_json(os.path.join(self.set, MANIFEST))
            self.assertEqual({p["folder"] for p in manifest["payloads"]}, {"a", "b"})
            if run.returncode == 0:
                break
        else:
            self.fail("the approval never ran to its end")
        # What the killed approvals left beside the set is removed by the one that ended.
        self.assertEqual(sorted(n for n in os.listdir(self.work()) if n.startswith(".set")), [])

    def test_stale_stages_of_earlier_approvals_are_removed(self) -> None:
        for name in (".set.approving-abc123", ".set.old-def456"):
            os.makedirs(self.work(name, "set", "a"))
            with open(self.work(name, "set", "a", "big.png"), "wb") as f:
                f.write(b"\0" * 4096)
        run = self.approve()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(n for n in os.listdir(self.work()) if n.startswith(".set")), [])

    def test_an_approved_picture_larger_than_any_screens_is_refused_from_its_header(self) -> None:
        self.assertEqual(self.approve().returncode, 0)
        banner = os.path.join(self.set, "a", "iphone-15-light", "banner.png")
        with open(banner, "wb") as f:
            f.write(png(16384, 512))
        run = self.work.preview(["--cache", self.cache, "--out", self.work("compared"),
                                 "--baseline", self.set, self.work("campaign")])
        self.assertEqual(run.returncode, 0, run.stderr)
        summary = read_json(self.work("compared", "summary.json"))
        changed = [f for p in summary["payloads"] for f in p["findings"]
                   if f["code"] == "picture-changed"]
        self.assertEqual(len(changed), 1, changed)
        self.assertIn("16384 x 512 pixels, larger than any picture the programs draw",
                      changed[0]["message"])
        self.assertFalse(os.path.exists(self.work("compared", "a", "iphone-15-light",
                                                  "banner.approved.png")))

    def test_the_fonts_are_a_reason_only_when_a_family_the_changed_pictures_draw_differs(self) -> None:
        self.assertEqual(self.approve().returncode, 0)
        write_json(self.work("campaign", "a.json"), payload("Approved, then changed"))
        drawn: set[str] = set()
        for directory, _, files in os.walk(self.work("review", "a")):
            for name in files:
                if name in ("banner.json", "notification.json"):
                    drawn.update(read_json(os.path.join(directory, name))["fonts"])
        self.assertTrue(drawn)
        manifest_path = os.path.join(self.set, MANIFEST)
        original = read_json(manifest_path)
        fonts = next(iter(original["contexts"].values()))["rendererFonts"]
        undrawn = next(f["family"] for f in fonts if f["family"] not in drawn)
        cases = [(f"{undrawn}, which no picture draws", undrawn, False),
                 (f"{sorted(drawn)[0]}, which the pictures draw", sorted(drawn)[0], True)]
        for label, family, said in cases:
            with self.subTest(label):
                manifest = json.loads(json.dumps(original))
                for font in next(iter(manifest["contexts"].values()))["rendererFonts"]:
                    if font["family"] == family:
                        font["version"] = "0.1"
                write_json(manifest_path, manifest)
                run = self.work.preview(["--cache", self.cache, "--out", self.work("compared"),
                                         "--baseline", self.set, self.work("campaign")])
                self.assertEqual(run.returncode, 0, run.stderr)
                summary = read_json(self.work("compared", "summary.json"))
                changed = [f for p in summary["payloads"] for f in p["findings"]
                           if f["code"] == "picture-changed"]
                self.assertEqual(len(changed), 1, changed)
                self.assertEqual("the fonts they were drawn with differ" in changed[0]["message"],
                                 said, changed[0]["message"])
                if said:
                    self.assertIn(f"{family} ", changed[0]["message"])
                    self.assertIn(" here, 0.1 when approved", changed[0]["message"])

    def test_a_manifest_nested_deep_is_refused_in_one_line(self) -> None:
        os.makedirs(self.set)
        with open(os.path.join(self.set, MANIFEST), "w") as f:
            f.write("[" * 100_000 + "]" * 100_000)
        run = self.work.preview(["--no-cache", "--out", self.work("review"), "--baseline",
                                 self.set, self.work("campaign")])
        self.assertCouldNotRun(run, 2, MANIFEST)

    def test_one_changed_payload_is_one_finding_naming_its_screens_and_largest_change(self) -> None:
        self.assertEqual(self.approve().returncode, 0)
        write_json(self.work("campaign", "a.json"), payload("Approved, then changed in its title"))
        run = self.work.preview(["--cache", self.cache, "--out", self.work("compared"),
                                 "--baseline", self.set, self.work("campaign")])
        self.assertEqual(run.returncode, 0, run.stderr)
        summary = read_json(self.work("compared", "summary.json"))
        by_name = {p["folder"]: p for p in summary["payloads"]}
        changed = [f for f in by_name["a"]["findings"] if f["code"] == "picture-changed"]
        self.assertEqual(len(changed), 1, changed)
        message = changed[0]["message"]
        self.assertIn("iPhone 15 (light)", message)
        self.assertIn("largest", message)
        self.assertTrue(changed[0].get("pictures"), changed[0])
        for picture in changed[0]["pictures"]:
            self.assertTrue(os.path.isfile(self.work("compared", picture["diff"])), picture)
        self.assertEqual([f for f in by_name["b"]["findings"] if f["code"].startswith("picture-")], [])
        # A payload with no approved picture: one picture-new, as one gone payload's
        # pictures are one picture-gone.
        write_json(self.work("campaign", "c.json"), payload("New"))
        run = self.work.preview(["--cache", self.cache, "--out", self.work("compared"),
                                 "--baseline", self.set, self.work("campaign")])
        summary = read_json(self.work("compared", "summary.json"))
        new = [f for p in summary["payloads"] for f in p["findings"] if f["code"] == "picture-new"]
        self.assertEqual(len(new), 1, new)


class DocumentsTest(HostileTestCase):
    """What a payload's texts and URLs can put into the review's documents."""

    def review(self, documents: dict[str, Any],
               *extra: str) -> tuple[subprocess.CompletedProcess[str], dict[str, str]]:
        campaign = self.campaign("campaign", documents)
        run = self.work.preview(["--no-cache", "--out", self.work("review"), *extra, campaign])
        self.assertIn(run.returncode, (0, 1), run.stderr)
        texts: dict[str, str] = {}
        for name in ("index.html", "summary.json", "junit.xml"):
            with open(self.work("review", name), encoding="utf-8") as f:
                texts[name] = f.read()
        return run, texts

    def test_code_points_that_xml_does_not_allow_are_escaped_in_every_document(self) -> None:
        for label, title in (("U+FFFF", "Sale\uffff"), ("U+FFFE", "Sale\ufffe"),
                             ("a control", "Sale\x01")):
            with self.subTest(label):
                run, texts = self.review({"a": payload(title)})
                ElementTree.fromstring(texts["junit.xml"].encode("utf-8"))
                for name, text in texts.items():
                    self.assertNotIn(title[-1], text, name)

    def test_terminal_controls_and_reordering_in_a_title_are_escaped_in_the_page(self) -> None:
        title = "Sale\x1b[31m\x07\rnow\u202eevil"
        run, texts = self.review({"a": payload(title)})
        for name, text in texts.items():
            for c in "\x1b\x07\r\u202e":
                self.assertNotIn(c, text, f"{name}: {c!r}")
        self.assertNotIn("\x1b", run.stdout + run.stderr)

    def test_the_reviews_server_serves_no_dot_file_nor_its_bytes_in_a_finding(self) -> None:
        os.makedirs(self.work("campaign", ".git"))
        for name in (".env", os.path.join(".git", "config")):
            with open(self.work("campaign", name), "wb") as f:
                f.write(b"API_KEY=" + SECRET)
        hexed = " ".join(f"{b:02x}" for b in b"API_KEY=")
        run, texts = self.review({
            "env": payload("Env", "http://127.0.0.1:{{PORT}}/.env"),
            "git": payload("Git", "http://127.0.0.1:{{PORT}}/.git/config"),
        })
        for name, text in texts.items():
            self.assertNotIn(hexed, text, name)
        self.assertNoSecretBelow(self.work("review"))


class FailureTest(HostileTestCase):
    """The review itself cannot run: one line, 2, and nothing half-written left."""

    def setUp(self) -> None:
        super().setUp()
        self.campaign("campaign", {"a": payload("Failing")})

    def test_a_lock_that_fails_is_one_line_and_exit_2(self) -> None:
        for code in ("ENOLCK", "EIO"):
            with self.subTest(code):
                run = self.work.preview(["--no-cache", "--out", self.work("review"),
                                         self.work("campaign")],
                                        env={"FLOCK_ERRNO": code}, bootstrap=True)
                self.assertCouldNotRun(run, 2, "lock")

    def test_a_full_disk_while_the_documents_are_written_leaves_no_part_file(self) -> None:
        cache = ["--cache", self.work("cache")]
        self.assertEqual(self.work.preview(cache + ["--out", self.work("review"),
                                                    self.work("campaign")]).returncode, 0)
        # Everything but the documents comes from the cache: the first file written over
        # the bound is a document's.
        run = self.work.preview(cache + ["--out", self.work("review"), self.work("campaign")],
                                limits=[(resource.RLIMIT_FSIZE, 1024)])
        self.assertCouldNotRun(run, 2, "cannot be written")
        parts = [os.path.join(d, f) for d, _, files in os.walk(self.work("review"))
                 for f in files if f.endswith(".part")]
        self.assertEqual(parts, [])
        for name in ("index.html", "summary.json", "junit.xml"):
            self.assertFalse(os.path.exists(self.work("review", name)), name)


class SlowServer:
    """A loopback server of the test's that takes a request and answers nothing for a minute."""

    def __init__(self) -> None:
        self.asked = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:
                server.asked.set()
                time.sleep(60)

            def log_message(self, format: str, *args: Any) -> None:
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()


def processes_naming(text: str) -> list[int]:
    """The processes whose command line holds `text`."""
    found: list[int] = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class SignalTest(HostileTestCase):
    def test_a_signal_ends_the_reviews_programs_and_its_partial_files(self) -> None:
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                server = SlowServer()
                self.addCleanup(server.close)
                self.campaign("campaign", {"a": payload("Slow", f"http://127.0.0.1:{server.port}/a.jpg")})
                out = self.work("review-" + signal.Signals(sig).name)
                environment = dict(os.environ, NE_BUILD_DIR=BUILD, NE_NO_BUILD="1", **self.work.env)
                review = subprocess.Popen([PREVIEW, "--no-cache", "--allow-private-addresses",
                                           "--out", out, self.work("campaign")], env=environment,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          start_new_session=True)
                try:
                    self.assertTrue(server.asked.wait(60), "the download never started")
                    review.send_signal(sig)
                    _, err = review.communicate(timeout=30)
                finally:
                    if review.poll() is None:
                        review.kill()
                        review.wait()
                self.assertEqual(review.returncode, -sig, err)
                self.assertNotIn(b"Traceback", err)
                deadline = time.monotonic() + 5
                while processes_naming(out) and time.monotonic() < deadline:
                    time.sleep(0.1)
                left = processes_naming(out)
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(left, [], "the review's programs outlived it")
                parts = [f for _, _, files in os.walk(out) for f in files if f.endswith(".part")]
                self.assertEqual(parts, [])


if __name__ == "__main__":
    unittest.main()
