"""What the review reads from the programs' listings, and how it waits for a program."""

import subprocess
import sys
import unittest
from typing import Any

from campaign_review import platform_tables, programs
from campaign_review.tests.unit.test_findings import LIMITS


class ListingTest(unittest.TestCase):
    def test_the_limits_are_read_whole_and_written_back_as_listed(self) -> None:
        limits = platform_tables.Limits.from_json(LIMITS)
        self.assertEqual(limits.payload_bytes, 4096)
        self.assertEqual(limits.exit_statuses.configuration, 78)
        self.assertEqual(limits.url_errors.unsupported_url, -1002)
        self.assertEqual(limits.attachment_errors.corrupt, 105)
        self.assertEqual(limits.to_json(), LIMITS)

    def test_a_listing_the_review_cannot_read_is_refused_naming_what_is_wrong(self) -> None:
        def without(table: str, key: str) -> dict[str, Any]:
            changed = {k: dict(v) if isinstance(v, dict) else v for k, v in LIMITS.items()}
            del changed[table][key]
            return changed

        cases: list[tuple[str, Any, str]] = [
            ("not an object", [], "not a JSON object"),
            ("no payload limit", {k: v for k, v in LIMITS.items() if k != "payloadBytes"},
             "no payloadBytes number"),
            ("a limit that is a text", dict(LIMITS, payloadBytes="4096"), "no payloadBytes number"),
            ("a limit that is true", dict(LIMITS, payloadBytes=True), "no payloadBytes number"),
            ("no exit statuses", {k: v for k, v in LIMITS.items() if k != "exitStatuses"},
             "no exitStatuses object"),
            ("an exit status missing", without("exitStatuses", "configuration"),
             "exitStatuses has no configuration number"),
            ("a URL error missing", without("urlErrors", "unsupportedURL"),
             "urlErrors has no unsupportedURL number"),
        ]
        for label, listed, says in cases:
            with self.subTest(label):
                with self.assertRaises(ValueError) as raised:
                    platform_tables.Limits.from_json(listed)
                self.assertIn(says, str(raised.exception))

    def test_attachment_types_are_checked_row_by_row(self) -> None:
        good = {"extension": "JPG", "type": "public.jpeg", "kind": "image", "maximumBytes": 10}
        self.assertEqual(platform_tables.AttachmentType.from_json(good),
                         platform_tables.AttachmentType("jpg", "public.jpeg", "image", 10))
        for label, row in [("not an object", "jpg"), ("no kind", dict(good, kind=None)),
                           ("a size of 0", dict(good, maximumBytes=0)),
                           ("a size that is a text", dict(good, maximumBytes="10"))]:
            with self.subTest(label):
                with self.assertRaises(ValueError):
                    platform_tables.AttachmentType.from_json(row)
        platform = platform_tables.Platform.from_json({"attachmentTypes": [good], "limits": LIMITS})
        self.assertEqual(platform.attachment_type("Jpg"), platform_tables.AttachmentType.from_json(good))
        self.assertIsNone(platform.attachment_type("gif"))
        self.assertEqual(platform_tables.Platform.from_json(platform.to_json()), platform)


class WaitBoundedTest(unittest.TestCase):
    def test_the_status_is_the_programs_and_a_run_past_its_bound_is_none(self) -> None:
        cases = [
            ("an exit status", "import sys; sys.exit(3)", 10.0, 3),
            ("success", "pass", 10.0, 0),
            ("a signal", "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)", 10.0, -11),
            ("past its bound", "import time; time.sleep(30)", 0.3, None),
        ]
        for label, code, timeout, status in cases:
            with self.subTest(label):
                self.assertEqual(programs.run_bounded([sys.executable, "-c", code],
                                                      subprocess.DEVNULL, subprocess.DEVNULL,
                                                      timeout=timeout), status)
            with self.subTest(label, wait="a timer, where the kernel has no pidfd"):
                process = subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertEqual(programs._wait_with_timer(process, timeout), status)


if __name__ == "__main__":
    unittest.main()
