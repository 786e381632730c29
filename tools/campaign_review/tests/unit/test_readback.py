"""What the review reads back that a review wrote (a cache entry, a shard, an approved set)
is outside input: records held to the review's own form, names to single plain names, no
link followed, the cache bounded, a shard's identity that of its campaign, and what the
review's server serves no dot-file."""

import copy
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Any, Callable

from campaign_review import cache, loopback_server, processes, records, shards, text


def record() -> dict[str, Any]:
    return {"name": "a.json", "source": "/campaign/a.json", "folder": "a", "note": None,
            "findings": [{"severity": "warning", "code": "no-title", "message": "no title",
                          "devices": "all"}],
            "trace": ["[quorvex] Push with mutable content received."],
            "runs": [{"device": "iPhone 15", "slug": "iphone-15", "appearance": "light",
                      "folder": "iphone-15-light", "bannerStatus": 0, "contentStatus": None,
                      "pictures": [{"kind": "banner", "file": "a/iphone-15-light/banner.png",
                                    "width": 1179, "height": 417, "scale": 3}]}]}


def picture(r: dict[str, Any]) -> dict[str, Any]:
    found: dict[str, Any] = r["runs"][0]["pictures"][0]
    return found


class CheckRecordTest(unittest.TestCase):
    def test_a_record_of_the_reviews_form_passes_and_every_other_is_refused(self) -> None:
        records.check_record(record(), "a")  # raises nothing
        edits: list[tuple[str, Callable[[dict[str, Any]], Any]]] = [
            ("another folder than its own", lambda r: r.update(folder="b")),
            ("a folder that is a script link", lambda r: r.update(folder="javascript:alert(1)//")),
            ("a parent folder", lambda r: r.update(folder="..")),
            ("an absolute picture", lambda r: picture(r).update(file="/root/.ssh/id_rsa.png")),
            ("a picture out of the folder", lambda r: picture(r).update(file="a/../../x.png")),
            ("a picture of another screen", lambda r: picture(r).update(
                file="a/iphone-se-3-dark/banner.png")),
            ("a picture of no kind", lambda r: picture(r).update(kind="secret")),
            ("a picture larger than any screen's", lambda r: picture(r).update(width=16384)),
            ("a size that is text", lambda r: picture(r).update(height="417")),
            ("a size that is true", lambda r: picture(r).update(height=True)),
            ("a severity of its own", lambda r: r["findings"][0].update(severity="fatal")),
            ("a code that is markup", lambda r: r["findings"][0].update(code="<b>")),
            ("a terminal escape in a message", lambda r: r["findings"][0].update(
                message="\x1b]0;owned\x07")),
            ("a reordering in a name", lambda r: r.update(name="a\u202egpj.json")),
            ("a non-character in the trace", lambda r: r.update(trace=["x\uffff"])),
            ("findings that are text", lambda r: r.update(findings="none")),
            ("no findings", lambda r: r.pop("findings")),
            ("no source", lambda r: r.pop("source")),
            ("runs that are a number", lambda r: r.update(runs=3)),
            ("a run's screen folder of its own", lambda r: r["runs"][0].update(folder="x")),
            ("a status that is text", lambda r: r["runs"][0].update(bannerStatus="0")),
        ]
        for label, edit in edits:
            with self.subTest(label):
                edited = copy.deepcopy(record())
                edit(edited)
                with self.assertRaises(records.RecordError):
                    records.check_record(edited, "a")
        with self.assertRaises(records.RecordError):
            records.check_record([record()], "a")

    def test_plain_names_are_one_component_of_the_reviews_own_letters(self) -> None:
        cases = [("a", True), ("garden-campaign", True), ("iphone-15-light", True), ("a.b_c", True),
                 (".", False), ("..", False), ("", False), ("a/b", False), ("/a", False),
                 ("javascript:alert(1)//", False), ("a b", False), ("é", False), (3, False),
                 (None, False), ("x" * 256, False)]
        for name, plain in cases:
            with self.subTest(name=name):
                self.assertEqual(records.is_plain_name(name), plain)


class LinkOrCopyTest(unittest.TestCase):
    def test_a_regular_file_is_put_in_place_and_a_link_never_followed(self) -> None:
        with tempfile.TemporaryDirectory() as top:
            secret = os.path.join(top, "secret")
            with open(secret, "w") as f:
                f.write("SECRET")
            regular = os.path.join(top, "regular")
            with open(regular, "w") as f:
                f.write("picture")
            link = os.path.join(top, "link")
            os.symlink(secret, link)
            os.mkfifo(os.path.join(top, "fifo"))
            cases = [("a regular file, linked", regular, True, "picture"),
                     ("a regular file, copied", regular, False, "picture"),
                     ("a link", link, True, None), ("a link, copied", link, False, None),
                     ("a FIFO", os.path.join(top, "fifo"), False, None)]
            for n, (label, source, link_it, expected) in enumerate(cases):
                with self.subTest(label):
                    target = os.path.join(top, f"target-{n}")
                    if expected is None:
                        with self.assertRaises(records.NotAFile):
                            records.link_or_copy(source, target, link=link_it)
                        self.assertFalse(os.path.lexists(target))
                    else:
                        records.link_or_copy(source, target, link=link_it)
                        with open(target) as f:
                            self.assertEqual(f.read(), expected)
                        self.assertEqual(os.path.samefile(source, target), link_it)
            # A tree with a link anywhere below it is refused, naming the link.
            os.makedirs(os.path.join(top, "tree", "deep"))
            os.symlink(secret, os.path.join(top, "tree", "deep", "banner.png"))
            with self.assertRaises(records.NotAFile) as raised:
                records.copy_tree(os.path.join(top, "tree"), os.path.join(top, "copy"))
            self.assertEqual(raised.exception.filename, os.path.join(top, "tree", "deep", "banner.png"))


class CacheFolderTest(unittest.TestCase):
    def test_the_default_folder_is_the_users_cache_folder(self) -> None:
        name = cache.FOLDER_NAME
        cases = [
            ("XDG_CACHE_HOME", {"XDG_CACHE_HOME": "/x/cache", "HOME": "/home/u"}, f"/x/cache/{name}"),
            ("a relative XDG_CACHE_HOME is passed over", {"XDG_CACHE_HOME": "cache", "HOME": "/home/u"},
             f"/home/u/.cache/{name}"),
            ("HOME alone", {"HOME": "/home/u"}, f"/home/u/.cache/{name}"),
        ]
        for label, environment, expected in cases:
            with self.subTest(label):
                self.assertEqual(cache.default_folder(environment), expected)

    def test_sizes_are_read_with_their_units_and_anything_else_refused(self) -> None:
        import argparse
        for given, size in [("1048576", 1 << 20), ("500M", 500 << 20), ("2G", 2 << 30),
                            ("2g", 2 << 30), ("10KiB", 10 << 10), ("1T", 1 << 40)]:
            with self.subTest(given):
                self.assertEqual(cache.size_argument(given), size)
        for given in ["", "lots", "-1", "2.5G", "2X", "G"]:
            with self.subTest(given):
                with self.assertRaises(argparse.ArgumentTypeError):
                    cache.size_argument(given)

    def test_trimming_removes_the_least_recently_used_entries_until_the_cache_fits(self) -> None:
        with tempfile.TemporaryDirectory() as top:
            kept = cache.Cache(top, size=2500)
            now = time.time()
            for n, key in enumerate(["aa" + "0" * 62, "bb" + "1" * 62, "cc" + "2" * 62]):
                entry = os.path.join(top, "entries", key[:2], key)
                os.makedirs(entry)
                with open(os.path.join(entry, "data"), "wb") as f:
                    f.write(b"x" * 1000)
                # The first made is the most recently used; the second the least.
                used = now - [0, 200, 100][n]
                os.utime(entry, (used, used))
            self.assertEqual(kept.trim(), 1)
            left = sorted(os.listdir(os.path.join(top, "entries", b)) for b in ("aa", "bb", "cc")
                          if os.path.isdir(os.path.join(top, "entries", b)))
            self.assertEqual([len(x) for x in left], [0, 1, 1])
            self.assertFalse(os.listdir(os.path.join(top, "entries", "bb")))

    def test_a_served_file_is_hashed_no_further_than_the_program_downloads(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "media"))
            huge = os.path.join(folder, "media", "huge.mp4")
            with open(huge, "wb") as f:
                f.truncate(cache.DOWNLOAD_LIMIT + 1)
            read = []
            real = cache._hash_file

            def counted(h: Any, path: str, limit: int | None = None) -> None:
                read.append(limit)
                real(h, path, limit)

            cache._hash_file = counted
            try:
                data = b'{"ab": {"att": {"url": "http://127.0.0.1:{{PORT}}/media/huge.mp4"}}}'
                part = cache.attachment_part(data, folder, None)
            finally:
                cache._hash_file = real
            self.assertEqual(read, [])
            self.assertIsNotNone(part)
            assert part is not None
            self.assertTrue(part.endswith(b"over the download limit"))


class CampaignIdentityTest(unittest.TestCase):
    class Payload:
        def __init__(self, name: str, data: bytes) -> None:
            self.name = name
            self.data = data

    def test_the_identity_changes_with_every_name_byte_and_option_that_decides_findings(self) -> None:
        P = self.Payload
        base = shards.campaign_identity([P("a.json", b"{}"), P("b.json", b"[]")], {"strict": False})
        cases = [
            ("another name", [P("c.json", b"{}"), P("b.json", b"[]")], {"strict": False}),
            ("other bytes", [P("a.json", b"{ }"), P("b.json", b"[]")], {"strict": False}),
            ("bytes moved between names", [P("a.json", b"{}["), P("b.json", b"]")], {"strict": False}),
            ("another option", [P("a.json", b"{}"), P("b.json", b"[]")], {"strict": True}),
            ("one payload less", [P("a.json", b"{}")], {"strict": False}),
        ]
        for label, payloads, options in cases:
            with self.subTest(label):
                self.assertNotEqual(shards.campaign_identity(payloads, options), base)
        self.assertEqual(shards.campaign_identity([P("a.json", b"{}"), P("b.json", b"[]")],
                                                  {"strict": False}), base)


class ServedFileTest(unittest.TestCase):
    def test_no_dot_file_or_dot_folder_is_served(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            for name in ("media/a.jpg", ".env", ".git/config", "media/.hidden.jpg"):
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "w") as f:
                    f.write("x")
            os.symlink(os.path.join(folder, ".env"), os.path.join(folder, "media", "env.jpg"))
            cases = [("/media/a.jpg", True), ("/.env", False), ("/.git/config", False),
                     ("/media/.hidden.jpg", False), ("/%2eenv", False), ("/media/env.jpg", False),
                     ("/media/../.env", False)]
            for path, served in cases:
                with self.subTest(path):
                    handler = loopback_server._QuietHandler.__new__(loopback_server._QuietHandler)
                    handler._root = folder
                    handler._mounts = ()
                    handler._outside = False
                    handler.translate_path(path)
                    self.assertEqual(not handler._outside, served)


class EscapedTest(unittest.TestCase):
    def test_what_xml_does_not_allow_is_escaped(self) -> None:
        for given, shown in [("a\uffffb", "a\\u{FFFF}b"), ("a\ufffeb", "a\\u{FFFE}b"),
                             ("\ufffd", "\ufffd")]:
            with self.subTest(given=given):
                self.assertEqual(text.escaped(given), shown)


class ProcessesTest(unittest.TestCase):
    def test_ending_ends_every_program_with_its_group_and_starts_no_other(self) -> None:
        # A program whose child would outlive it if only the program were signalled.
        process = processes.start([sys.executable, "-c",
                                   "import subprocess, sys, time; subprocess.Popen(['sleep', '60']);"
                                   " print(flush=True); time.sleep(60)"],
                                  stdout=subprocess.PIPE)
        try:
            assert process.stdout is not None
            process.stdout.readline()
            group = os.getpgid(process.pid)
            self.assertEqual(group, process.pid)
            processes.end_all()
            self.assertEqual(process.wait(5), -signal.SIGTERM)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                try:
                    os.killpg(group, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            with self.assertRaises(ProcessLookupError):
                os.killpg(group, 0)
            with self.assertRaises(processes.Ending):
                processes.start(["true"])
        finally:
            processes.forget(process)
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stdout is not None:
                process.stdout.close()
            processes._ending = False


if __name__ == "__main__":
    unittest.main()
