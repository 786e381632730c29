"""The review as a writer meets it, with the built programs of NE_BUILD_DIR: each slip a
finding with its code, the world's scripts without a box, findings the same from run to
run, reports that name payloads below what was given, and a broken bundle the review's own
failure."""

from __future__ import annotations

import json
import os
import plistlib
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from typing import Any

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
BUILD = os.environ.get("NE_BUILD_DIR", os.path.join(ROOT, "build"))
SERVED = "http://127.0.0.1:{{PORT}}/media/"
APS = {"alert": {"title": "Autumn picks", "body": "Three new looks."}, "category": "expanded",
       "mutable-content": 1}
# Each payload a writer might send, and the (severity, code) the review must find in it.
PAYLOADS: dict[str, tuple[dict[str, Any], set[tuple[str, str]]]] = {
    "att-no-type.json": ({"aps": APS, "ab": {"att": {"url": SERVED + "sunflower.jpg"}}},
                         {("error", "no-attachment")}),
    "att-list.json": ({"aps": APS, "ab": {"att": [{"url": SERVED + "sunflower.jpg",
                                                   "type": "jpg"}]}},
                      {("error", "no-attachment")}),
    "ab-text.json": ({"aps": APS, "ab": "summer"}, {("error", "no-attachment")}),
    "type-number.json": ({"aps": APS, "ab": {"att": {"url": SERVED + "sunflower.jpg",
                                                     "type": 3}}},
                         {("error", "no-attachment")}),
    "missing-file.json": ({"aps": APS, "ab": {"att": {"url": SERVED + "gone/x.jpg",
                                                      "type": "jpg"}}},
                          {("error", "no-attachment")}),
    "empty-items.json": ({"aps": APS, "extendedNotificationData": ["", "Shoes", ""]},
                         {("warning", "body-data")}),
    "long-subtitle.json": ({"aps": dict(APS, alert={
        "title": "Shoes", "body": "New in",
        "subtitle": "A subtitle far too long for the expanded notification to show in one line"}),
        "extendedNotificationData": ["Shoes"]},
        {("warning", "banner-subtitle-cut"), ("warning", "expanded-subtitle-cut")}),
    "hindi.json": ({"aps": dict(APS, alert={"title": "ग्रीष्मकालीन सेल",
                                            "body": "बगीचे के फर्नीचर पर 50% तक की छूट।"})}, set()),
    "thai.json": ({"aps": dict(APS, alert={"title": "ลดราคาฤดูร้อน",
                                           "body": "ลดสูงสุด 50% สำหรับเฟอร์นิเจอร์"})}, set()),
    "ethiopic-georgian.json": ({"aps": dict(APS, alert={"title": "ሰላም ዓለም",
                                                        "body": "გამარჯობა სამყარო"})}, set()),
}


def preview(*arguments: str, build: str = BUILD) -> subprocess.CompletedProcess[str]:
    env = dict(os.environ, NE_BUILD_DIR=build, NE_NO_BUILD="1")
    return subprocess.run([os.path.join(ROOT, "scripts", "preview"), "--no-cache", *arguments],
                          env=env, capture_output=True, text=True, timeout=900)


@unittest.skipUnless(os.access(os.path.join(BUILD, "NotificationBanner"), os.X_OK),
                     f"the programs are not built in {BUILD}")
class TruthfulReviewTest(unittest.TestCase):
    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(prefix="ne-truthful-review.")
        self.addCleanup(shutil.rmtree, self.work)
        self.campaign = os.path.join(self.work, "builds", "x", "campaign")
        os.makedirs(os.path.join(self.campaign, "media"))
        shutil.copy(os.path.join(ROOT, "examples", "media", "sunflower.jpg"),
                    os.path.join(self.campaign, "media"))
        for name, (payload, _) in PAYLOADS.items():
            with open(os.path.join(self.campaign, name), "w", encoding="utf-8") as f:
                json.dump(payload, f, ensure_ascii=False)

    def summary(self, out: str) -> dict[str, Any]:
        with open(os.path.join(out, "summary.json"), encoding="utf-8") as f:
            document: dict[str, Any] = json.load(f)
        return document

    def test_each_slip_is_said_and_the_same_from_run_to_run(self) -> None:
        runs = []
        for n in (1, 2):
            out = os.path.join(self.work, f"review-{n}")
            done = preview("--out", out, self.campaign)
            self.assertEqual(done.returncode, 1, done.stderr)
            runs.append(self.summary(out))
        # The service program's peak memory is a measure of the run (a sanitizer's build
        # goes over the budget by a varying amount): every other finding must be the same.
        first, second = ({p["relativeName"]: [f for f in p["findings"] if f["code"] != "memory"]
                          for p in s["payloads"]} for s in runs)
        # Another run, another port of the review's own server: the same findings.
        self.assertEqual(first, second)
        for name, (_, expected) in PAYLOADS.items():
            with self.subTest(name):
                found = {(f["severity"], f["code"]) for f in first[name]}
                self.assertEqual(found, expected, first[name])
                for finding in first[name]:
                    self.assertNotRegex(finding["message"], r"127\.0\.0\.1:\d")
        missing = first["missing-file.json"][0]["message"]
        self.assertIn('has no file "media/gone/x.jpg" in the payload\'s folder', missing)
        self.assertIn("127.0.0.1:{{PORT}}/media/gone/x.jpg", missing)
        self.assertIn("ab.att.type is missing", first["att-no-type.json"][0]["message"])

    def test_junit_names_payloads_below_the_folder_given(self) -> None:
        out = os.path.join(self.work, "review")
        preview("--out", out, os.path.abspath(self.campaign))
        names = sorted(case.get("name", "") for case in
                       ElementTree.parse(os.path.join(out, "junit.xml")).iter("testcase"))
        self.assertEqual(names, sorted(PAYLOADS))

    def test_a_broken_bundle_is_the_reviews_failure_with_its_message(self) -> None:
        build = os.path.join(self.work, "build")
        os.mkdir(build)
        for program in ("AttachmentServiceExtension.appex", "NotificationBanner"):
            os.symlink(os.path.join(BUILD, program), os.path.join(build, program))
        shutil.copytree(os.path.join(BUILD, "ExpandedViewExtension.appex"),
                        os.path.join(build, "ExpandedViewExtension.appex"))
        info = os.path.join(build, "ExpandedViewExtension.appex", "Info.plist")
        with open(info, "rb") as f:
            plist = plistlib.load(f)
        plist["NSExtension"]["NSExtensionMainStoryboard"] = "MainInterfaces"
        with open(info, "wb") as f:
            plistlib.dump(plist, f)
        out = os.path.join(self.work, "review")
        done = preview("--out", out, self.campaign, build=build)
        self.assertEqual(done.returncode, 2, done.stderr)
        said = "the review could not run: the content extension's bundle is broken: "
        self.assertIn(said, done.stderr)
        self.assertIn("there is no MainInterfaces.storyboard", done.stderr)
        self.assertEqual(done.stderr.count(said), 1)
        summary = self.summary(out)
        self.assertEqual(summary["status"], 2)
        self.assertEqual(summary["payloads"], [])
        with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
            self.assertIn("The review could not run: the content extension&#x27;s bundle is "
                          "broken", f.read())
        cases = list(ElementTree.parse(os.path.join(out, "junit.xml")).iter("testcase"))
        self.assertEqual([c.get("name") for c in cases], ["the review itself"])


if __name__ == "__main__":
    unittest.main()
