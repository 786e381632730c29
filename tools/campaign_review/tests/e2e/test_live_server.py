"""The live review's server as a writer's browser meets it, with the built programs of
NE_BUILD_DIR: scripts/preview --serve on a folder of its own, spoken to over HTTP on
127.0.0.1 (the page itself is driven in Chromium by tests/browser)."""

from __future__ import annotations

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
from typing import Any

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
BUILD = os.environ.get("NE_BUILD_DIR", os.path.join(ROOT, "build"))
PAYLOAD: dict[str, Any] = {"aps": {"alert": {"title": "Autumn picks", "body": "Three new looks."},
                   "category": "expanded"},
           "imageIdentifier": "Female", "extendedNotificationData": ["Coats", "Boots"]}


@unittest.skipUnless(os.access(os.path.join(BUILD, "NotificationBanner"), os.X_OK),
                     f"the programs are not built in {BUILD}")
class LiveServerTest(unittest.TestCase):
    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(prefix="ne-live-server.")
        self.addCleanup(shutil.rmtree, self.work)
        self.folder = os.path.join(self.work, "campaign")
        os.mkdir(self.folder)
        self.path = os.path.join(self.folder, "autumn.json")
        with open(self.path, "w") as f:
            json.dump(PAYLOAD, f)
        env = dict(os.environ, NE_BUILD_DIR=BUILD, NE_NO_BUILD="1", TMPDIR=self.work)
        self.server = subprocess.Popen(
            [os.path.join(ROOT, "scripts", "preview"), "--serve", self.folder, "--jobs", "2"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop)
        assert self.server.stdout is not None
        line = self.server.stdout.readline()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([\w-]+)", line)
        if not found:
            self.fail(f"no address in {line!r}: {self.server.stderr.read() if self.server.stderr else ''}")
        self.port, self.token = int(found.group(1)), found.group(2)

    def stop(self) -> None:
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait(60)
        for stream in (self.server.stdout, self.server.stderr):
            if stream is not None:
                stream.close()

    def call(self, path: str, body: Any = None, headers: dict[str, str] | None = None) -> Any:
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}",
            data=None if body is None else json.dumps(body).encode(),
            headers={"X-Review-Token": self.token, "Content-Type": "application/json",
                     **(headers or {})})
        with urllib.request.urlopen(request, timeout=120) as answer:
            data = answer.read()
            return json.loads(data) if answer.headers["Content-Type"] == "application/json" else data

    def render(self, document: dict[str, Any] | str, sequence: int, **more: Any) -> Any:
        text = document if isinstance(document, str) else json.dumps(document)
        return self.call("/api/render", {"name": "autumn.json", "text": text,
                                         "sequence": sequence, **more})

    def test_an_edit_is_drawn_with_its_findings_on_every_screen(self) -> None:
        listed = self.call("/api/payloads")
        self.assertEqual([p["name"] for p in listed["payloads"]], ["autumn.json"])
        drawn = self.render(PAYLOAD, 1)
        self.assertEqual([s["screen"] for s in drawn["screens"]], listed["screens"])
        self.assertNotIn("banner-title-cut", [f["code"] for f in drawn["findings"]])
        long_title = dict(PAYLOAD, aps=dict(PAYLOAD["aps"], alert={
            "title": "Autumn picks, and a title that goes on well past what a banner shows",
            "body": "Three new looks."}))
        cut = self.render(long_title, 2)
        self.assertIn("banner-title-cut", [f["code"] for f in cut["findings"]])
        screen = cut["screens"][0]["screen"]
        before = self.call(f"/drawing/{drawn['drawing']}/{screen}/banner.png")
        after = self.call(f"/drawing/{cut['drawing']}/{screen}/banner.png")
        self.assertTrue(after.startswith(b"\x89PNG\r\n\x1a\n"))
        self.assertNotEqual(before, after)
        first = self.render(long_title, 3, screens=[screen])
        self.assertEqual([s["screen"] for s in first["screens"]], [screen])

    def test_a_syntax_error_is_placed_as_the_review_places_it(self) -> None:
        answer = self.render('{\n  "aps": {"alert": "hi",}\n}', 1)
        self.assertEqual(answer["place"], {"line": 2, "column": 25})
        self.assertIn("trailing comma", answer["jsonError"])
        self.assertEqual(answer["screens"], [])

    def test_saving_reaches_the_disk_and_a_change_on_disk_is_announced(self) -> None:
        opened = self.call("/api/payload?name=autumn.json")
        since = self.call("/api/payloads")["generation"]
        saved = self.call("/api/save", {"name": "autumn.json", "text": '{"aps": {}}',
                                        "version": opened["version"]})
        self.assertTrue(saved["saved"])
        with open(self.path) as f:
            self.assertEqual(f.read(), '{"aps": {}}')
        with open(self.path, "w") as f:
            f.write('{"aps": {"alert": "from another editor"}}')
        deadline = time.monotonic() + 20
        changed: list[str] = []
        while "autumn.json" not in changed and time.monotonic() < deadline:
            news = self.call(f"/api/events?since={since}")
            since, changed = news["generation"], changed + news["changed"]
        self.assertIn("autumn.json", changed)
        stale = self.call("/api/save", {"name": "autumn.json", "text": '{"mine": 1}',
                                        "version": saved["version"]})
        self.assertEqual(stale["saved"], False)
        self.assertEqual(stale["disk"], '{"aps": {"alert": "from another editor"}}')

    def test_foreign_requests_are_refused_and_nothing_outside_the_folder_is_served(self) -> None:
        cases: list[tuple[str, str, dict[str, str]]] = [
            ("no token", "/api/payloads", {"X-Review-Token": ""}),
            ("a foreign origin", "/api/payloads", {"Origin": "http://evil.example"}),
            ("a rebound host", "/api/payloads", {"Host": "evil.example"}),
            ("a payload outside the folder", "/api/payload?name=../campaign/autumn.json", {}),
            ("a picture path", "/drawing/1/..%2F..%2Fetc/passwd", {}),
        ]
        for what, path, headers in cases:
            with self.subTest(what), self.assertRaises(urllib.error.HTTPError) as refused:
                self.call(path, headers=headers)
            self.assertIn(refused.exception.code, (403, 404))
            refused.exception.close()

    def test_ending_the_server_removes_its_drawings(self) -> None:
        self.render(PAYLOAD, 1)
        self.stop()
        self.assertEqual(self.server.returncode, 0)
        self.assertEqual([n for n in os.listdir(self.work) if n.startswith("ne-live-review.")], [])


if __name__ == "__main__":
    unittest.main()
