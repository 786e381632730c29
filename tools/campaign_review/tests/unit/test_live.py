"""The live review's server: who may talk to it, what it reads and writes, and how it
coalesces a writer's edits. The drawing itself is the batch review's (a stand-in here)."""

from __future__ import annotations

import io
import os
import shutil
import stat
import tempfile
import threading
import time
import unittest
from typing import Any, Callable

from campaign_review import file_watch, inputs, live, live_state, records


def wait_until(holds: Callable[[], bool]) -> None:
    deadline = time.monotonic() + 10
    while not holds():
        if time.monotonic() > deadline:
            raise AssertionError("what the test waits for never happened")
        time.sleep(0.001)


class GateTest(unittest.TestCase):
    gate = live.Gate("secret-token", 8123)
    own = {"Host": "127.0.0.1:8123"}

    def test_only_the_pages_own_requests_pass(self) -> None:
        cases: list[tuple[str, dict[str, str], dict[str, list[str]], bool]] = [
            ("token in the query", self.own, {"t": ["secret-token"]}, True),
            ("token in the header", {**self.own, "X-Review-Token": "secret-token"}, {}, True),
            ("localhost names it too", {"Host": "localhost:8123"}, {"t": ["secret-token"]}, True),
            ("its own origin", {**self.own, "Origin": "http://127.0.0.1:8123"},
             {"t": ["secret-token"]}, True),
            ("no token", self.own, {}, False),
            ("a wrong token", self.own, {"t": ["secret-tokem"]}, False),
            ("a longer token", self.own, {"t": ["secret-token2"]}, False),
            ("another site's origin", {**self.own, "Origin": "http://evil.example"},
             {"t": ["secret-token"]}, False),
            ("an origin on another port", {**self.own, "Origin": "http://127.0.0.1:8124"},
             {"t": ["secret-token"]}, False),
            ("a rebound host name", {"Host": "rebound.example:8123"}, {"t": ["secret-token"]},
             False),
            ("no Host", {}, {"t": ["secret-token"]}, False),
        ]
        for what, headers, query, passes in cases:
            with self.subTest(what):
                if passes:
                    self.gate.check(headers, query)
                else:
                    with self.assertRaises(live_state.Refused) as refused:
                        self.gate.check(headers, query)
                    self.assertEqual(refused.exception.status, 403)

    def test_the_address_carries_the_token_and_names_loopback(self) -> None:
        self.assertEqual(self.gate.address, "http://127.0.0.1:8123/?t=secret-token")


class RequestBoundsTest(unittest.TestCase):
    def body(self, data: bytes, length: str | None = None) -> Any:
        headers = {} if length == "none" else {"Content-Length": length or str(len(data))}
        return live.read_body(headers, io.BytesIO(data))

    def test_bodies_are_bounded_and_must_be_json_objects(self) -> None:
        cases: list[tuple[str, bytes, str | None, int]] = [
            ("no length", b"{}", "none", 411),
            ("a length that is not a number", b"{}", "-1", 411),
            ("over the bound", b"{}", str(live.MAX_REQUEST_BYTES + 1), 413),
            ("not JSON", b"{", None, 400),
            ("not UTF-8", b'{"a": "\xff"}', None, 400),
            ("a list", b"[]", None, 400),
        ]
        for what, data, length, status in cases:
            with self.subTest(what), self.assertRaises(live_state.Refused) as refused:
                self.body(data, length)
            self.assertEqual(refused.exception.status, status)
        self.assertEqual(self.body(b'{"text": "x"}'), {"text": "x"})

    def test_a_payload_over_the_intake_bound_is_refused(self) -> None:
        at_bound = "x" * live_state.MAX_PAYLOAD_BYTES
        self.assertEqual(len(live_state.payload_text({"text": at_bound})), live_state.MAX_PAYLOAD_BYTES)
        cases: list[tuple[str, dict[str, Any]]] = [
            ("one byte over", {"text": at_bound + "x"}),
            ("over in UTF-8 bytes", {"text": "é" * (live_state.MAX_PAYLOAD_BYTES // 2 + 1)}),
            ("no text", {}), ("text not a string", {"text": 3})]
        for what, document in cases:
            with self.subTest(what), self.assertRaises(live_state.Refused):
                live_state.payload_text(document)


class FilesTest(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_saving_replaces_the_file_whole_and_keeps_its_permissions(self) -> None:
        path = os.path.join(self.folder, "a.json")
        with open(path, "wb") as f:
            f.write(b"old")
        os.chmod(path, 0o640)
        live_state.save_payload(path, b"new bytes")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"new bytes")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
        self.assertEqual(os.listdir(self.folder), ["a.json"])

    def test_a_link_is_neither_saved_through_nor_served(self) -> None:
        outside = os.path.join(self.folder, "outside")
        with open(outside, "wb") as f:
            f.write(b"secret")
        link = os.path.join(self.folder, "a.json")
        os.symlink(outside, link)
        with self.assertRaises(OSError):
            live_state.save_payload(link, b"x")
        with self.assertRaises(OSError):
            records.read_regular_file(link, 1024)
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"secret")

    def test_a_file_over_the_bound_is_not_served(self) -> None:
        path = os.path.join(self.folder, "big.png")
        with open(path, "wb") as f:
            f.write(b"x" * 11)
        self.assertEqual(records.read_regular_file(path, 11), b"x" * 11)
        with self.assertRaises(OSError):
            records.read_regular_file(path, 10)


class ErrorPlaceTest(unittest.TestCase):
    def test_the_line_and_column_of_the_reviews_message(self) -> None:
        cases = [
            ("a.json:3:14: is not valid JSON (expecting value)", {"line": 3, "column": 14}),
            ("b/c.json:1:1: is JSON but not an object", {"line": 1, "column": 1}),
            ("another.json:3:14: is not valid JSON", None),
            ("a.json: is not valid JSON", None),
        ]
        for message, place in cases:
            with self.subTest(message):
                name = message.split(":")[0] if message.startswith(("a.json", "b/")) else "a.json"
                self.assertEqual(live_state.error_place(message, name), place)


class LiveReviewTest(unittest.TestCase):
    """A live review of a folder with a stand-in for the drawing."""

    def setUp(self) -> None:
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        for name in ("a.json", "b.json"):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write('{"aps": {"alert": "hi"}}')
        self.drawn: list[tuple[str, bytes, list[str]]] = []
        self.release = threading.Event()
        self.release.set()
        screens = live_state.Screens([{"slug": "phone", "name": "Phone"}], ["light", "dark"])
        self.live = live_state.LiveReview(self.folder, screens, self.draw, None, None, jobs=1)
        self.addCleanup(self.live.close)

    def draw(self, payload: inputs.Payload, folder: str, screens: list[str]) -> dict[str, Any]:
        self.release.wait(10)
        self.drawn.append((payload.name, payload.data, screens))
        for screen in screens:
            os.makedirs(os.path.join(folder, screen))
            with open(os.path.join(folder, screen, "banner.png"), "wb") as f:
                f.write(b"picture of " + payload.data)
        return {"runs": [{"folder": s, "pictures": [{"kind": "banner"}]} for s in screens],
                "findings": []}

    def test_payloads_are_named_below_the_folder_and_only_they_are_opened(self) -> None:
        self.assertEqual([p["name"] for p in self.live.listing()], ["a.json", "b.json"])
        opened = self.live.opened("a.json")
        self.assertEqual(opened["text"], '{"aps": {"alert": "hi"}}')
        for name in ("../a.json", os.path.join(self.folder, "a.json"), "c.json", None, 3):
            with self.subTest(name), self.assertRaises(live_state.Refused) as refused:
                self.live.opened(name)
            self.assertEqual(refused.exception.status, 404)

    def test_a_save_over_a_file_changed_on_disk_gives_the_disks_text(self) -> None:
        version = self.live.opened("a.json")["version"]
        with open(os.path.join(self.folder, "a.json"), "w") as f:
            f.write('{"changed": true}')
        answer = self.live.save("a.json", b'{"mine": true}', version)
        self.assertEqual(answer["saved"], False)
        self.assertEqual(answer["disk"], '{"changed": true}')
        answer = self.live.save("a.json", b'{"mine": true}', answer["version"])
        self.assertEqual(answer["saved"], True)
        with open(os.path.join(self.folder, "a.json"), "rb") as f:
            self.assertEqual(f.read(), b'{"mine": true}')

    def test_a_drawing_serves_only_its_own_pictures(self) -> None:
        answer = self.live.render("a.json", b"{1}", 1, ["phone-dark", "unknown-screen"])
        number = str(answer["drawing"])
        self.assertEqual(self.drawn, [("a.json", b"{1}", ["phone-dark"])])
        self.assertEqual(self.live.picture(number, "phone-dark", "banner.png"), b"picture of {1}")
        for what, args in (("another screen", (number, "phone-light", "banner.png")),
                           ("an unknown screen", (number, "../..", "banner.png")),
                           ("an unknown kind", (number, "phone-dark", "review.json")),
                           ("an unknown drawing", ("99", "phone-dark", "banner.png")),
                           ("not a number", ("..", "phone-dark", "banner.png"))):
            with self.subTest(what), self.assertRaises(live_state.Refused):
                self.live.picture(*args)

    def test_only_the_newest_of_the_edits_waiting_is_drawn(self) -> None:
        self.release.clear()
        answers: dict[int, dict[str, Any]] = {}

        def edit(sequence: int) -> None:
            answers[sequence] = self.live.render("a.json", b"{%d}" % sequence, sequence,
                                                 ["phone-light"])

        first = threading.Thread(target=edit, args=(1,))
        first.start()
        wait_until(lambda: self.live._count >= 1)
        waiting = [threading.Thread(target=edit, args=(n,)) for n in (2, 3, 4)]
        for thread in waiting:
            thread.start()
        wait_until(lambda: self.live._latest.get("a.json") == 4)
        self.release.set()
        for thread in [first] + waiting:
            thread.join(10)
        self.assertEqual([data for _, data, _ in self.drawn][0], b"{1}")
        self.assertIn(b"{4}", [data for _, data, _ in self.drawn])
        self.assertEqual(answers[4].get("overtaken"), None)
        self.assertTrue(any(answers[n].get("overtaken") for n in (2, 3)))
        self.assertLess(len(self.drawn), 4)

    def test_old_drawings_are_removed(self) -> None:
        numbers = [self.live.render("a.json", b"{}", n, ["phone-light"])["drawing"]
                   for n in range(1, live_state.KEPT_DRAWINGS + 3)]
        kept = sorted(int(n) for n in os.listdir(self.live.scratch))
        self.assertEqual(kept, numbers[-live_state.KEPT_DRAWINGS:])


class EventsAndWatchTest(unittest.TestCase):
    def test_a_file_written_in_a_watched_folder_is_announced(self) -> None:
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.mkdir(os.path.join(folder, "sub"))
        seen: list[tuple[str, str]] = []
        happened = threading.Event()

        def changed(where: str, name: str) -> None:
            seen.append((where, name))
            happened.set()

        watch = file_watch.Watch([folder], [], changed)
        try:
            with open(os.path.join(folder, "sub", "p.json"), "w") as f:
                f.write("{}")
            self.assertTrue(happened.wait(5))
            self.assertIn((os.path.join(folder, "sub"), "p.json"), seen)
        finally:
            watch.close()

    def test_the_page_hears_of_each_change_once(self) -> None:
        events = live_state.Events()
        events.add("payload", "a.json")
        events.add("programs")
        news = events.since(0, wait=0)
        self.assertEqual(news, {"generation": 2, "changed": ["a.json"], "programs": True})
        self.assertEqual(events.since(2, wait=0),
                         {"generation": 2, "changed": [], "programs": False})


if __name__ == "__main__":
    unittest.main()
