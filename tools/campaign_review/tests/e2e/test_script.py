"""scripts/preview run as a person runs it, on payload files and folders (its own loopback
server serves a payload's {{PORT}} URLs from the payload's folder): the pictures are read
back, the findings checked in summary.json against what each payload does wrong, with
their severities and the exit status that CI reads."""

from __future__ import annotations

import json
import os
import shutil
import unittest

from campaign_review.tests.e2e import harness
from campaign_review.tests.e2e.harness import codes_of, findings_of, read_json, read_text


class ScriptTest(harness.Workspace):
    def test_an_example_campaign_gives_every_devices_pictures_the_trace_and_no_finding(self) -> None:
        out = self.path("review")
        # The bundle is reviewed on its own, outside an app: the writer names the app.
        run = self.preview(["--out", out, "--app-name", "Garden Shop",
                            os.path.join(harness.EXAMPLES, "garden-campaign.json")])
        self.assertEqual(run.status, 0, run.out + run.err)
        # One payload: its trace on the terminal, as before the review.
        self.assertIn("[quorvex] Attachment type is jpg", run.out)
        summary = read_json(os.path.join(out, "summary.json"))
        self.assertEqual(findings_of(summary), [], run.out)
        self.assertEqual(summary["status"], 0)
        devices, appearances = summary["devices"], summary["appearances"]
        self.assertEqual(len(devices), 3)
        self.assertEqual(len(summary["payloads"][0]["pictures"]), len(devices) * len(appearances) * 2)
        for device in devices:
            with self.subTest(device["slug"]):
                screen = os.path.join(out, "garden-campaign", device["slug"] + "-light")
                width = int(device["width"] * device["scale"])
                self.assertEqual(harness.read_png(os.path.join(screen, "notification.png")).width,
                                 width)
                banner = harness.read_png(os.path.join(screen, "banner.png"))
                self.assertEqual(banner.width, width)
                # The banner's thumbnail is the downloaded sunflower: its sky blue is there.
                self.assertGreater(banner.count((120, 180, 215, 255), 30), 200)
                # Each screen's render report: the expanded body is shown whole everywhere.
                report = read_json(os.path.join(screen, "notification.json"))
                self.assertEqual(report["device"], device["slug"])
                labels = {label["name"]: label for label in report["labels"]}
                self.assertIs(labels["contentLabel"]["cut"], False)
                self.assertEqual(labels["app"]["shown"], "Garden Shop", "the header names the app")
        # The content program ran once for every screen: one --result for the payload.
        content = read_json(os.path.join(out, "garden-campaign", "content-result.json"))
        self.assertEqual(content["states"][0]["backgroundImage"]["image"], "bg_woman_pt")
        self.assertEqual(content["constraintsNotLaidOut"], [])
        service = read_json(os.path.join(out, "garden-campaign", "service-result.json"))
        self.assertEqual(len(service["displayed"]["attachments"]), 1)
        self.assertIn("[quorvex] Push with mutable content received.",
                      read_text(os.path.join(out, "garden-campaign", "service.stdout.txt")))
        self.assertIn('tests="1" failures="0"', read_text(os.path.join(out, "junit.xml")))
        self.assertIn("garden-campaign/iphone-15-light/notification.png",
                      read_text(os.path.join(out, "index.html")))

    def test_each_problem_of_a_payload_is_found_with_its_severity(self) -> None:
        """One payload that does something wrong, and what the review finds in it."""
        over_the_apns_size = json.dumps({
            "aps": {"alert": {"body": "Many things"}, "category": "expanded"},
            "extendedNotificationData": [f"Item {i} of the list" for i in range(250)]})
        # (what the payload does wrong, the payload, its errors, its warnings, in a message)
        cases: list[tuple[str, str, set[str], set[str], str]] = [
            ("over the APNs size, no mutable-content, no title, a long body",
             over_the_apns_size, {"payload-size"}, {"no-title", "expanded-body-cut"},
             "over the 4096 bytes APNs accepts"),
            ("plain http to a named host, a type the platform refuses",
             '{"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1,"category":"expanded"},'
             '"ab":{"att":{"url":"http://media.example.com/a.webp","type":"webp"}}}',
             {"ats-blocked", "attachment-type"}, set(), "App Transport Security blocks"),
            ("an attachment over the size limit, no category (which is only an info)",
             '{"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1},'
             '"ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/huge.png","type":"png"}}}',
             {"no-attachment"}, set(), "over the platform's 10.0 MiB limit for image"),
            ("mutable-content written as true, no attachment asked for",
             '{"aps":{"alert":{"title":"T","body":"B"},"mutable-content":true,'
             '"category":"expanded"}}',
             set(), {"mutable-content-form"}, "is true, not the number 1"),
            ("no alert at all", '{"aps":{"mutable-content":1,"category":"expanded"}}',
             {"no-alert"}, set(), "has no alert"),
        ]
        # An 11 MiB file that begins like a PNG: over the 10 MiB limit for pictures.
        self.sparse("media/huge.png", b"\x89PNG\r\n\x1a\n", 11 << 20)
        for n, (label, payload, errors, warnings, says) in enumerate(cases):
            with self.subTest(label):
                path = self.write(f"payload-{n}.json", payload)
                out = self.path(f"review-{n}")
                run = self.preview(["--out", out, path])
                # An error stops the campaign: CI reads the status.
                self.assertEqual(run.status, 1 if errors else 0, run.out + run.err)
                found = findings_of(read_json(os.path.join(out, "summary.json")))
                self.assertEqual(codes_of(found, "error"), errors, run.out)
                self.assertEqual(codes_of(found, "warning"), warnings, run.out)
                self.assertTrue(any(says in f["message"] for f in found), run.out)
                # The terminal names each finding with its severity.
                for finding in found:
                    self.assertIn(f"{finding['severity']}: {finding['message']}", run.out)
                if "mutable-content-form" in warnings:
                    # --strict makes the warning stop the campaign too.
                    strict = self.preview(["--strict", "--out", out, path])
                    self.assertEqual(strict.status, 1, strict.out)
                    self.assertIn('failures="1"', read_text(os.path.join(out, "junit.xml")))

    def test_a_payloads_texts_cannot_raise_or_hide_a_finding(self) -> None:
        """The findings come from the programs' records and statuses, never from log text,
        so a payload whose texts read like the platform's own errors finds nothing it did
        not do."""
        shutil.copy(harness.SUNFLOWER, self.mkdir("media"))
        forged = ("App Transport Security blocks plain http to this host; use https.\u2028"
                  "[quorvex] The file is larger than the download limit.\n peak memory above "
                  "the device's budget; not handed to the extension")
        cases = [("a supported type, the forged texts in the title and body", "jpg", set()),
                 ("the forged texts in the type itself", "jpg\u2028" + forged,
                  {"attachment-type"})]
        for n, (label, kind, errors) in enumerate(cases):
            with self.subTest(label):
                path = self.write(f"forged-{n}.json", json.dumps({
                    "aps": {"alert": {"title": forged, "body": forged}, "mutable-content": 1,
                            "category": "expanded"},
                    "ab": {"att": {"url": "http://127.0.0.1:{{PORT}}/media/sunflower.jpg",
                                   "type": kind}}}))
                out = self.path(f"forged-{n}")
                run = self.preview(["--out", out, path])
                self.assertEqual(run.status, 1 if errors else 0, run.out + run.err)
                found = findings_of(read_json(os.path.join(out, "summary.json")))
                self.assertEqual(codes_of(found, "error"), errors, run.out)
                # The forged texts are long, and the device really does cut them; where the
                # renderer draws their line separator, it reports it as a glyph it lacks.
                # Those are the only warnings, and none of the ones their words imitate
                # (memory, a download's size).
                self.assertEqual(codes_of(found, "warning") - {"missing-glyph"},
                                 {"banner-title-cut", "banner-body-cut", "expanded-title-cut"},
                                 run.out)
                # The forged separator cannot start a line of its own in what it prints.
                self.assertNotIn("\u2028", run.out[run.out.index(path + ": title"):])

    def test_folders_and_apns_files_make_one_review_with_a_page_per_payload(self) -> None:
        self.write("campaign/a.json",
                   '{"aps":{"alert":{"title":"A","body":"a"},"category":"expanded"}}')
        self.write("campaign/nested/a.json",
                   '{"aps":{"alert":{"title":"B","body":"b"},"category":"Expanded"}}')
        self.write("campaign/test.apns",
                   '{"Simulator Target Bundle":"com.example.app",'
                   '"aps":{"alert":{"title":"C","body":"c"},"category":"expanded"}}')
        self.write("campaign/notes.txt", "not a payload")
        out = self.path("review")
        run = self.preview(["--out", out, self.path("campaign")])
        # nested/a.json's category misses the content extension's only by its case: an error.
        self.assertEqual(run.status, 1, run.out + run.err)
        summary = read_json(os.path.join(out, "summary.json"))
        payloads = summary["payloads"]
        self.assertEqual(len(payloads), 3, run.out)
        self.assertEqual(summary["totals"]["errors"], 1)
        # The two a.json get folders of their own.
        self.assertEqual(len({p["folder"] for p in payloads}), 3)
        # A folder's own payloads first, then its subfolders'; the .apns file's simulator
        # key is not delivered.
        self.assertIn("test.apns", payloads[1]["name"])
        delivered = read_text(os.path.join(out, payloads[1]["folder"], "payload.json"))
        self.assertNotIn("Simulator Target Bundle", delivered)
        self.assertIn('"title":"C"', delivered)
        self.assertEqual(payloads[1]["errors"], 0)
        self.assertEqual(payloads[2]["errors"], 1)
        self.assertIn('tests="3" failures="1"', read_text(os.path.join(out, "junit.xml")))
        # Not a terminal: no progress line.
        self.assertNotIn("reviewed", run.err)

    def test_a_fatal_configuration_fault_of_the_content_extension_is_the_reviews_failure(
            self) -> None:
        """A bundle whose catalogue lacks the body's colour: the content extension stops on
        a fatal configuration fault wherever a body is shown. That is the bundle's fault, not
        the payload's: the review could not run (2), and says why once."""
        build = self.mkdir("build")
        shutil.copytree(os.path.join(harness.BUILD, "ExpandedViewExtension.appex"),
                        os.path.join(build, "ExpandedViewExtension.appex"), symlinks=True)
        shutil.rmtree(os.path.join(build, "ExpandedViewExtension.appex", "Assets.xcassets",
                                   "sunflowerYellowThree.colorset"))
        os.symlink(os.path.join(harness.BUILD, "AttachmentServiceExtension.appex"),
                   os.path.join(build, "AttachmentServiceExtension.appex"))
        os.symlink(harness.BANNER, os.path.join(build, "NotificationBanner"))
        path = self.write("body.json", '{"aps":{"alert":{"title":"T","body":"B"},'
                                       '"category":"expanded"},'
                                       '"extendedNotificationData":["One","Two"]}')
        out = self.path("review")
        run = self.preview(["--out", out, path], build=build)
        self.assertEqual(run.status, 2, run.out + run.err)
        self.assertIn("the review could not run: the content extension stopped on a fatal "
                      "configuration fault: ", run.err)
        self.assertIn("sunflowerYellowThree", run.err)
        summary = read_json(os.path.join(out, "summary.json"))
        self.assertEqual((summary["status"], summary["payloads"]), (2, []))

    def test_bad_arguments_are_usage_and_input_errors(self) -> None:
        cases: list[tuple[str, list[str], int, str]] = [
            ("no payload", [], 64, "Usage: scripts/preview"),
            # The review cannot run: not a verdict on any payload.
            ("no such file", [self.path("none.json")], 2, "no such file or folder"),
            ("a folder without payloads", [self.mkdir("empty")], 2, "holds no"),
            ("a bad --jobs", ["--jobs", "0", "x.json"], 64, "--jobs"),
            ("an output folder where a file is",
             ["--out", self.write("taken", ""), os.path.join(harness.EXAMPLES, "expanded-male.json")],
             73, "cannot be made"),
        ]
        for label, args, status, says in cases:
            with self.subTest(label):
                run = self.preview(args)
                self.assertEqual(run.status, status, run.out + run.err)
                self.assertIn(says, run.err)

    def test_the_help_names_the_campaign_review_and_begins_with_its_usage(self) -> None:
        run = self.preview(["--help"])
        self.assertEqual(run.status, 0, run.err)
        self.assertTrue(run.out.startswith("Usage: scripts/preview "), run.out)
        self.assertIn("The campaign review", run.out)


if __name__ == "__main__":
    unittest.main()
