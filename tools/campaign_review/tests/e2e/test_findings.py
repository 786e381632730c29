"""The campaign review's findings, severities and statuses, from scripts/preview run as a
campaign writer runs it: one payload file each, as they would write it, through the built
programs; summary.json and junit.xml read back as CI reads them (junit.xml with a JUnit
parser, not by its text). The rules themselves are tested without the programs in
tests/unit/test_findings.py."""

from __future__ import annotations

import json
import os
import re
import shutil
import stat
import unittest
from typing import Any

from campaign_review.tests.e2e import harness
from campaign_review.tests.e2e.harness import SANITIZED, findings_of, read_json

SUNFLOWER_URL = "http://127.0.0.1:{{PORT}}/media/sunflower.jpg"


def _payload(aps: dict[str, Any], **rest: Any) -> str:
    return json.dumps(dict({"aps": aps}, **rest), ensure_ascii=False)


# (name, the payload as a campaign writer writes it, every finding errors first, the start
# of the first one's message).
FINDING_CASES: list[tuple[str, str, list[tuple[str, str]], str]] = [
    ("an ordinary notification without category",
     _payload({"alert": {"title": "Your order has shipped", "body": "It arrives on Thursday."},
               "sound": "default"}),
     [("info", "category")], "aps.category is missing: the system's expanded view shows"),
    ("another app's category",
     _payload({"alert": {"title": "Order shipped", "body": "On its way."},
               "category": "order-status"}),
     [("info", "category")],
     'aps.category is "order-status", not one of the extension\'s categories ("expanded")'),
    ("a category in another case",
     _payload({"alert": {"title": "New in", "body": "Fresh picks."}, "category": "Expanded "}),
     [("error", "category")], 'did you mean "expanded"?'),
    ("a category with two letters swapped",
     _payload({"alert": {"title": "New in", "body": "Fresh picks."}, "category": "exapnded"}),
     [("error", "category")],
     'aps.category is "exapnded", not one of the extension\'s categories ("expanded"): '
     'did you mean "expanded"?'),
    ("mutable-content true without attachment",
     _payload({"alert": {"title": "Hello", "body": "Hi."}, "mutable-content": True,
               "category": "expanded"}),
     [("warning", "mutable-content-form")], "aps.mutable-content is true, not the number 1"),
    ("mutable-content true with an attachment",
     _payload({"alert": {"title": "Sale", "body": "See it."}, "mutable-content": True,
               "category": "expanded"}, ab={"att": {"url": SUNFLOWER_URL, "type": "jpg"}}),
     [("error", "mutable-content")],
     "aps.mutable-content is true, not the number 1: the service extension does not run"),
    ("no mutable-content with an attachment",
     _payload({"alert": "A plain alert.", "category": "expanded"},
              ab={"att": {"url": SUNFLOWER_URL, "type": "jpg"}}),
     [("error", "mutable-content"), ("warning", "no-title")],
     "aps has no mutable-content: the service extension does not run"),
    ("the image identifier in lower case",
     _payload({"alert": {"title": "For her", "body": "New dresses."}, "category": "expanded"},
              imageIdentifier="female", extendedNotificationData=["Dresses"]),
     [("warning", "image-identifier")],
     'imageIdentifier is "female", not exactly "Female": the expanded view shows the man\'s '
     'background'),
    ("the image identifier a number",
     _payload({"alert": {"title": "For her", "body": "New dresses."}, "category": "expanded"},
              imageIdentifier=1, extendedNotificationData=["Dresses"]),
     [("warning", "image-identifier")], "imageIdentifier is 1, not a text"),
    ("the body data as one text",
     _payload({"alert": {"title": "Weekend", "body": "Deals."}, "category": "expanded"},
              imageIdentifier="Male", extendedNotificationData="Shirts, Jeans, Shoes"),
     [("warning", "body-data")],
     'extendedNotificationData is "Shirts, Jeans, Shoes", not a list of texts'),
    ("localisation keys the app does not hold",
     _payload({"alert": {"title-loc-key": "PROMO_TITLE", "loc-key": "PROMO_BODY %@",
                         "loc-args": ["50%"]}, "category": "expanded"}),
     [("warning", "loc-key"), ("warning", "loc-key")],
     'aps.alert.title-loc-key "PROMO_TITLE" is not in the app\'s strings table: the banner\'s '
     'title shows the key itself, "PROMO_TITLE"'),
    ("an attachment URL with a space",
     _payload({"alert": {"title": "Sale", "body": "See it."}, "mutable-content": 1,
               "category": "expanded"},
              ab={"att": {"url": "https://cdn.example.com/autumn sale.jpg", "type": "jpg"}}),
     [("error", "attachment-url")],
     "the URL does not parse: it holds a space at character 31: write it as %20"),
    ("an attachment URL of an unknown host",
     _payload({"alert": {"title": "Sale", "body": "See it."}, "mutable-content": 1,
               "category": "expanded"},
              ab={"att": {"url": "https://no-such-host.invalid/a.jpg", "type": "jpg"}}),
     [("error", "attachment-url")],
     'the download failed: "No server with this host name could be found."'),
    ("a trailing comma",
     '{\n  "aps": {\n    "alert": {"title": "Sale", "body": "See it."},\n'
     '    "category": "expanded",\n  }\n}\n',
     [("error", "payload-json")], "payload.json:5:3: is not valid JSON"),
    # Every kind of finding at once: errors first, then warnings, then info, whatever the
    # order in which they are found.
    ("an error, a warning and an info",
     _payload({"alert": {"body": "No title here."}, "mutable-content": True},
              ab={"att": {"url": SUNFLOWER_URL, "type": "jpg"}}),
     [("error", "mutable-content"), ("warning", "no-title"), ("info", "category")],
     "aps.mutable-content is true"),
]


class FindingTest(harness.Workspace):
    def test_each_payload_gives_its_finding_with_its_severity_and_devices(self) -> None:
        shutil.copy(harness.SUNFLOWER, self.mkdir("media"))
        for n, (label, payload, expected, says) in enumerate(FINDING_CASES):
            with self.subTest(label):
                # Each in a folder of its own, named payload.json as a writer names it.
                folder = self.mkdir(f"case-{n}")
                shutil.copytree(self.path("media"), os.path.join(folder, "media"))
                path = self.write(f"case-{n}/payload.json", payload)
                out = os.path.join(folder, "review")
                run = self.preview(["--out", out, path])
                # An info never fails a run; an error does.
                error = any(severity == "error" for severity, _ in expected)
                self.assertEqual(run.status, 1 if error else 0, run.out + run.err)
                summary = read_json(os.path.join(out, "summary.json"))
                self.assertEqual(summary["version"], 2)
                found = findings_of(summary)
                self.assertEqual([(f["severity"], f["code"]) for f in found], expected, run.out)
                first = found[0]
                self.assertIn(says, first["message"], run.out)
                # These findings are the payload's, not one screen's.
                for finding in summary["payloads"][0]["findings"]:
                    self.assertEqual(finding["devices"], "all", finding)
                # The terminal names each finding with its severity and code.
                self.assertIn(f"{first['severity']}: {first['message']} [{first['code']}]",
                              run.out)
                # The counts in the totals, info among them, are the findings'.
                totals = summary["totals"]
                self.assertEqual(totals["errors"], sum(s == "error" for s, _ in expected))
                if not SANITIZED:
                    self.assertEqual(totals["warnings"], sum(s == "warning" for s, _ in expected))
                self.assertEqual(totals["info"], sum(s == "info" for s, _ in expected))


def drawing_programs_report() -> bool:
    """Whether the drawing programs of this build report what they drew (--report,
    --render-report); the review reads the cut labels and missing glyphs from them."""
    banner = harness.run([harness.BANNER, "--help"], harness.BUILD)
    content = harness.run([os.path.join(harness.BUILD, "ExpandedViewExtension.appex",
                                        "ExpandedViewExtension"), "--help"], harness.BUILD)
    return "--report" in banner.out and "--render-report" in content.out


def _repeated(text: str, times: int) -> str:
    return " ".join([text] * times)


class DrawnTextTest(harness.Workspace):
    def test_cut_text_and_missing_glyphs_are_found_where_the_device_draws_them(self) -> None:
        """Text the device cuts and characters it cannot draw, from the drawing programs'
        reports: each finding names the screens and quotes what shows, to the ellipsis."""
        if not drawing_programs_report():
            self.skipTest("the drawing programs of this build report no labels")
        long_text = _repeated("Our biggest autumn sale of the year starts today,", 6)
        # (what the payload holds, its warnings, the quoted text's start in the first one's
        # message, the screens the first warning holds on as SLUG-APPEARANCE (none: every
        # screen; the others hold on every screen)).
        cases: list[tuple[str, str, list[str], str | None, list[str]]] = [
            ("a title that only the larger screen shows whole",
             _payload({"alert": {"title": "Our biggest autumn sale of the year is on",
                                 "body": "B"}, "category": "expanded"}),
             ["banner-title-cut", "expanded-title-cut"],
             "the banner's title is cut on iPhone SE (3rd generation) and iPhone 15: iPhone SE "
             "(3rd generation) shows \"Our biggest autumn sale of the year\u2026\"",
             ["iphone-se-3-light", "iphone-se-3-dark", "iphone-15-light", "iphone-15-dark"]),
            ("a long title",
             _payload({"alert": {"title": long_text, "body": "B"}, "category": "expanded"}),
             # The extension's title label, and the notification's own title below its view.
             ["banner-title-cut", "expanded-title-cut", "expanded-title-cut"],
             'shows "Our biggest autumn sale', []),
            ("a long subtitle",
             _payload({"alert": {"title": "T", "subtitle": long_text, "body": "B"},
                       "category": "expanded"}),
             # The banner's, and the notification's own subtitle below the extension's view.
             ["banner-subtitle-cut", "expanded-subtitle-cut"], 'shows "Our biggest autumn sale',
             []),
            ("a long body",
             _payload({"alert": {"title": "T", "body": _repeated(long_text, 3)},
                       "category": "expanded"}),
             ["banner-body-cut"], 'shows "Our biggest autumn sale', []),
            ("a long list for the expanded body",
             _payload({"alert": {"title": "T", "body": "B"}, "category": "expanded"},
                      imageIdentifier="Female",
                      extendedNotificationData=[long_text, long_text, long_text]),
             ["expanded-body-cut"], 'shows "Our biggest autumn sale', []),
            ("emoji, flags, Hangul, Kana and Han, each drawn",
             _payload({"alert": {"title": "🎃 가을 세일 👻",
                                 "body": "🇩🇪 🇯🇵 🇰🇷 カタカナ ひらがな 秋のセール 👨‍👩‍👧"},
                       "category": "expanded"},
                      imageIdentifier="Female", extendedNotificationData=["울 코트 🧥", "ブーツ"]),
             [], None, []),
            ("a character no font has",
             '{"aps":{"alert":{"title":"T","body":"A private sign \\uDBFF\\uDFFD here."},'
             '"category":"expanded"}}',
             ["missing-glyph"], "no installed font draws U+10FFFD", []),
        ]
        for n, (label, payload, codes, shows, first_on) in enumerate(cases):
            with self.subTest(label):
                path = self.write(f"drawn{n}.json", payload)
                out = self.path(f"drawn-review{n}")
                run = self.preview(["--out", out, path])
                self.assertEqual(run.status, 0, run.out + run.err)
                found = findings_of(read_json(os.path.join(out, "summary.json")))
                warnings = []
                for finding in found:
                    self.assertNotEqual(finding["severity"], "error", finding)
                    if finding["severity"] != "warning":
                        continue
                    warnings.append(finding["code"])
                    if len(warnings) == 1 and first_on:
                        self.assertEqual([f"{d['device']}-{d['appearance']}"
                                          for d in finding["devices"]], first_on, finding)
                    else:
                        self.assertEqual(finding["devices"], "all", finding)
                self.assertEqual(warnings, codes, run.out)
                if shows is None:
                    continue
                message = found[0]["message"]
                self.assertIn(shows, message)
                if codes[0] != "missing-glyph":
                    self.assertIn('\u2026"', message)  # what shows, to the ellipsis
                    if not first_on:
                        self.assertIn("on every device", message)


class PayloadJSONTest(harness.Workspace):
    def test_the_error_names_the_file_as_the_writer_named_it_and_nothing_runs(self) -> None:
        """The places and hints of a payload that is not JSON are the unit tests'; here the
        review names the file relative to where it was run, and runs no program on it."""
        self.write("campaign/p.json", '{\n  "aps": {"alert": "Hi",}\n}\n')
        run = self.preview(["--out", "review", "campaign/p.json"])
        self.assertEqual(run.status, 1, run.out + run.err)
        found = findings_of(read_json(self.path("review", "summary.json")))
        self.assertEqual([(f["severity"], f["code"]) for f in found], [("error", "payload-json")])
        self.assertIn("campaign/p.json:2:25:", found[0]["message"])
        self.assertIn("nothing: the payload is not valid JSON", run.out)
        self.assertFalse(os.path.exists(self.path("review", "p", "service-result.json")))


class StatusTest(harness.Workspace):
    def test_the_exit_status_says_whether_the_campaign_can_go(self) -> None:
        """The status CI reads: 0 without errors, 1 with one (--strict: or a warning), 2
        when the review itself could not run, 64 for a usage error."""
        clean = self.write("clean.json", '{"aps":{"alert":{"title":"T","body":"B"},'
                                         '"category":"expanded"}}')
        info = self.write("info.json", '{"aps":{"alert":{"title":"T","body":"B"}}}')
        warning = self.write("warning.json", '{"aps":{"alert":{"body":"B"},"category":"expanded"}}')
        error = self.write("error.json", '{"aps":{"alert":{"title":"T","body":"B"},'
                                         '"category":"expandd"}}')
        # A build without the programs.
        no_build = self.mkdir("no-build")
        # A build whose banner tool lists the devices and then crashes on every picture.
        crashing = self.mkdir("crashing")
        for bundle in ("AttachmentServiceExtension.appex", "ExpandedViewExtension.appex"):
            os.symlink(os.path.join(harness.BUILD, bundle), os.path.join(crashing, bundle))
        banner = self.write("crashing/NotificationBanner",
                            '#!/bin/sh\ncase "$1" in --list-devices|--list-fonts|--help) exec '
                            f'{harness.BANNER} "$1";; esac\nkill -SEGV $$\n')
        os.chmod(banner, stat.S_IRWXU)
        # (label, arguments, build, status, what it says, a payload with no warning)
        cases: list[tuple[str, list[str], str, int, str, bool]] = [
            ("no finding", [clean], harness.BUILD, 0,
             "0 error(s)" if SANITIZED else "0 error(s), 0 warning(s), 0 info", True),
            ("an info only, even with --strict", ["--strict", info], harness.BUILD, 0, "1 info",
             True),
            ("a warning", [warning], harness.BUILD, 0, "[no-title]", False),
            ("a warning with --strict", ["--strict", warning], harness.BUILD, 1, "[no-title]",
             False),
            ("an error", [error], harness.BUILD, 1, 'did you mean "expanded"?', False),
            ("an input that does not exist", [self.path("none.json")], harness.BUILD, 2,
             "no such file or folder", False),
            ("no build", [clean], no_build, 2, "is not built", False),
            ("a program that crashed", [clean], crashing, 2, "the banner tool ended by SIGSEGV",
             False),
            ("no payload", [], harness.BUILD, 64, "Usage: scripts/preview", False),
        ]
        for n, (label, arguments, build, status, says, quiet) in enumerate(cases):
            with self.subTest(label):
                out = self.path(f"review{n}")
                args = ["--out", out] + arguments if arguments else []
                run = self.preview(args, build=build)
                expected = status
                if SANITIZED and quiet:
                    # A sanitizer's own memory can put the service program over the
                    # device's budget: a memory warning, which --strict counts. Whether it
                    # does depends on the sanitizer, so the status must agree with the
                    # warnings the review found, all of them that one.
                    done = read_json(os.path.join(out, "summary.json"))
                    warnings = [f for p in done["payloads"] for f in p["findings"]
                                if f["severity"] == "warning"]
                    self.assertTrue(all(f["code"] == "memory" for f in warnings), run.out)
                    if "--strict" in args and warnings:
                        expected = 1
                self.assertEqual(run.status, expected, run.out + run.err)
                self.assertIn(says, run.out + run.err)
        # The crashed review's documents say that it could not run.
        summary = read_json(self.path("review7", "summary.json"))
        self.assertEqual(summary["status"], 2)
        self.assertTrue(summary["couldNotRun"])


JUNIT_READER = r"""
import json, sys
from junitparser import JUnitXml, Failure, TestSuite
xml = JUnitXml.fromfile(sys.argv[1])
suite = xml if isinstance(xml, TestSuite) else next(iter(xml))
cases = []
for case in suite:
    cases.append({
        "name": case.name, "time": case.time,
        "failures": [r.type for r in case.result if isinstance(r, Failure)],
        "out": case.system_out or ""})
print(json.dumps({"tests": suite.tests, "failures": suite.failures, "time": suite.time,
                  "timestamp": suite.timestamp, "cases": cases}))
"""
# junitparser 2 reads a case's properties through the element itself.
JUNIT_PROPERTIES = r"""
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    print(case.get("name"), *[p.get("name") for p in case.iter("property")])
"""


class JUnitTest(harness.Workspace):
    def test_the_report_reads_as_junit_with_times_warnings_and_pictures(self) -> None:
        """junit.xml as a CI system reads it: with a JUnit parser (junitparser, from
        Debian), not matched as text."""
        self.write("campaign/clean.json",
                   '{"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"}}')
        self.write("campaign/warning.json", '{"aps":{"alert":{"body":"B"},"category":"expanded"}}')
        self.write("campaign/error.json",
                   '{"aps":{"alert":{"title":"T","body":"B"},"category":"Expanded"}}')
        run = self.preview(["--out", "review", "campaign"])
        self.assertEqual(run.status, 1, run.out + run.err)
        junit = self.path("review", "junit.xml")
        # Debian's python3, whose packages junitparser is one of (a python3 earlier on PATH
        # may be another installation).
        parsed = harness.run(["/usr/bin/python3", "-c", JUNIT_READER, junit], self.dir)
        self.assertEqual(parsed.status, 0, parsed.err)
        report = json.loads(parsed.out)
        self.assertEqual(report["tests"], 3)
        self.assertEqual(report["failures"], 1)
        self.assertGreater(report["time"], 0.0)
        self.assertRegex(report["timestamp"], r"^[0-9-]+T[0-9:]+$")
        for case in report["cases"]:
            with self.subTest(case["name"]):
                self.assertGreater(case["time"], 0.0)
                # Each case's pictures, as GitLab and Jenkins read attachments: below where
                # the review ran, so relative to it.
                self.assertIn("[[ATTACHMENT|review/", case["out"])
                self.assertIn("/iphone-15-dark/notification.png]]", case["out"])
                self.assertEqual(case["failures"],
                                 ["category"] if case["name"] == "error.json" else [])
                if case["name"] == "warning.json":
                    self.assertIn("warning: the alert has no title: the banner shows no title "
                                  "line [no-title]", case["out"])
        # Names below the folder given, wherever it is.
        self.assertEqual({c["name"] for c in report["cases"]},
                         {"clean.json", "error.json", "warning.json"})
        listed = harness.run(["/usr/bin/python3", "-c", JUNIT_PROPERTIES, junit], self.dir)
        self.assertEqual(listed.status, 0, listed.err)
        properties = listed.out
        if SANITIZED:
            properties = properties.replace(" warning memory", "")
        self.assertIn("warning.json warning no-title", properties)
        self.assertIsNone(re.search(r"^clean.json .*warning", properties, re.M))


if __name__ == "__main__":
    unittest.main()
