"""The batch review with drawing programs kept loaded (one worker per job) against the same
review with a start of each program per payload (--one-shot): the same pictures, render
reports, records, messages and findings, on examples/ and on a generated campaign. Runs the
built programs of NE_BUILD_DIR (CTest gives the preset's build)."""

from __future__ import annotations

import filecmp
import importlib.util
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from campaign_review import workers
from campaign_review.tests.e2e import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
BUILD = os.environ.get("NE_BUILD_DIR", os.path.join(ROOT, "build"))
# The generated campaign's size: CTest gives fewer for the sanitizers' slow programs.
GENERATED = int(os.environ.get("NE_REVIEW_E2E_PAYLOADS", "200"))
# What a drawing program makes of a payload, and the records the findings come from.
COMPARED = re.compile(r"(\.png|/banner\.json|/notification\.json|/content-result\.json|"
                      r"/banner\.stderr\.txt|/content\.stderr\.txt)$")
# A {{PORT}} payload is served on a port of the run's own, which its records name.
PORT = re.compile(rb"127\.0\.0\.1:\d+")


def review(campaign: str, out: str, *options: str) -> subprocess.CompletedProcess[bytes]:
    env = dict(os.environ, NE_BUILD_DIR=BUILD, NE_NO_BUILD="1")
    return subprocess.run([os.path.join(ROOT, "scripts", "preview"), "--no-cache", "--out", out,
                           *options, campaign], env=env, capture_output=True, timeout=1800)


def files(folder: str) -> list[str]:
    found = []
    for where, _, names in os.walk(folder):
        for name in names:
            path = os.path.relpath(os.path.join(where, name), folder)
            if COMPARED.search("/" + path):
                found.append(path)
    return sorted(found)


def findings(folder: str) -> list[tuple[str, str, str, bytes]]:
    with open(os.path.join(folder, "summary.json"), "rb") as f:
        summary = json.load(f)
    # The service program (a start per payload either way) measures its own peak memory,
    # which differs from run to run under a sanitizer: every other finding must be equal.
    return sorted((p["name"], f["severity"], f["code"],
                   PORT.sub(b"127.0.0.1:PORT", f["message"].encode()))
                  for p in summary["payloads"] for f in p["findings"] if f["code"] != "memory")


@unittest.skipUnless(os.access(os.path.join(BUILD, "NotificationBanner"), os.X_OK),
                     f"the programs are not built in {BUILD}")
class ResidentWorkersTest(unittest.TestCase):
    def setUp(self) -> None:
        for program in ("NotificationBanner",
                        os.path.join("ExpandedViewExtension.appex", "ExpandedViewExtension")):
            self.assertTrue(workers.serves(os.path.join(BUILD, program)),
                            f"{program} has no serving mode: the review would not use workers")
        self.work = tempfile.mkdtemp(prefix="ne-review-workers.")
        self.addCleanup(shutil.rmtree, self.work)

    def assert_same_review(self, campaign: str) -> None:
        # Both reviews write into the same folder, so that the paths their messages and
        # records name are the same.
        out = os.path.join(self.work, "review")
        one_shot = review(campaign, out, "--one-shot")
        self.assertIn(one_shot.returncode, (0, 1), one_shot.stderr.decode(errors="replace"))
        kept = os.path.join(self.work, "one-shot")
        os.rename(out, kept)
        resident = review(campaign, out)
        self.assertEqual(resident.returncode, one_shot.returncode,
                         resident.stderr.decode(errors="replace"))
        self.assertEqual(files(out), files(kept))
        self.assertGreater(len(files(out)), 0)
        for path in files(out):
            with self.subTest(path):
                if filecmp.cmp(os.path.join(out, path), os.path.join(kept, path), shallow=False):
                    continue
                with open(os.path.join(out, path), "rb") as a, \
                        open(os.path.join(kept, path), "rb") as b:
                    mine, theirs = a.read(), b.read()
                if path.endswith(".png"):
                    # The same header, chunks and filtered rows: the same picture, byte for
                    # byte once inflated (the deflate stream itself is not always the same
                    # from run to run, one-shot runs included).
                    self.assertEqual(harness.png_parts(mine), harness.png_parts(theirs))
                else:
                    self.assertEqual(PORT.sub(b"PORT", mine), PORT.sub(b"PORT", theirs))
        self.assertEqual(findings(out), findings(kept))
        shutil.rmtree(kept)
        shutil.rmtree(out)

    def test_examples_are_drawn_as_one_shot_runs_draw_them(self) -> None:
        self.assert_same_review(os.path.join(ROOT, "examples"))

    def test_a_generated_campaign_is_drawn_as_one_shot_runs_draw_it(self) -> None:
        campaign = os.path.join(self.work, "campaign")
        # The bench's campaign: texts of every length in many scripts, half with a picture.
        spec = importlib.util.spec_from_file_location(
            "review_bench", os.path.join(ROOT, "scripts", "lib", "review_bench.py"))
        assert spec is not None and spec.loader is not None
        bench = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(bench)
        bench.make_campaign(campaign, GENERATED)
        self.assert_same_review(campaign)


if __name__ == "__main__":
    unittest.main()
