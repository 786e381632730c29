"""The review's approved pictures, run as a person runs them: --approve writes a set from a
review of example payloads, the test changes the set on disk the way time changes a look
(a picture of the other appearance, of another size, one missing, one of a device the table
no longer has, a payload no longer reviewed), and --baseline must find each change, name
it, show it and attach it. Last, examples/ itself against its approved set: a change of the
extensions' look fails here until it is approved."""

from __future__ import annotations

import json
import os
import shutil
import unittest
from typing import Any

from campaign_review.tests.e2e import harness
from campaign_review.tests.e2e.harness import SANITIZED, read_json, read_text

GARDEN = os.path.join(harness.EXAMPLES, "garden-campaign.json")
FEMALE = os.path.join(harness.EXAMPLES, "expanded-female.json")
MANIFEST = "approved-pictures.manifest"


def picture_findings(summary: dict[str, Any]) -> list[dict[str, Any]]:
    """The approved pictures' findings of every payload of a review (picture-*)."""
    return [f for p in summary["payloads"] for f in p["findings"]
            if f["code"].startswith("picture-")]


def listed(found: list[dict[str, Any]]) -> str:
    return "".join(f"{f['severity']} {f['code']}: {f['message']}\n" for f in found)


def finding_with(found: list[dict[str, Any]], code: str, says: str) -> dict[str, Any] | None:
    return next((f for f in found if f["code"] == code and says in f["message"]), None)


def copy_over(source: str, target: str) -> None:
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


class BaselineTest(harness.Workspace):
    def approve(self, *payloads: str) -> str:
        approved = self.path("approved")
        run = self.preview(["--out", self.path("first"), "--approve", approved, *payloads])
        self.assertEqual(run.status, 0, run.out + run.err)
        return approved

    def test_approving_then_comparing_gives_no_finding_and_the_set_holds_pictures_only(self) -> None:
        approved = self.path("approved")
        first = self.preview(["--out", self.path("first"), "--approve", approved, GARDEN, FEMALE])
        self.assertEqual(first.status, 0, first.out + first.err)
        self.assertIn("Approved 24 picture(s) of 2 payload(s)", first.out)
        # Pictures and the manifest, nothing of the programs' other files.
        pictures = 0
        for directory, _, files in os.walk(approved):
            for name in files:
                relative = os.path.relpath(os.path.join(directory, name), approved)
                if relative == MANIFEST:
                    continue
                self.assertTrue(relative.endswith(".png"), relative)
                self.assertEqual(len(relative.split(os.sep)), 3, relative)
                pictures += 1
        self.assertEqual(pictures, 24)
        manifest = read_json(os.path.join(approved, MANIFEST))
        self.assertEqual(manifest["version"], 1)
        contexts = manifest["contexts"]
        self.assertEqual(len(contexts), 1)
        [(context_id, context)] = contexts.items()
        self.assertEqual(len(context["devices"]), 3)
        # The renderer's font set, and for each picture the families it was drawn with.
        self.assertIn("Roboto", {face["family"] for face in context["rendererFonts"]})
        self.assertNotIn("fonts", context)
        self.assertIn("Roboto", manifest["payloads"][1]["pictures"][0]["fontFamilies"])
        self.assertIn("pango", context["build"]["libraries"])
        payloads = manifest["payloads"]
        self.assertEqual([p["folder"] for p in payloads], ["expanded-female", "garden-campaign"])
        self.assertEqual(len(payloads[1]["pictures"]), 12)
        self.assertEqual(payloads[1]["context"], context_id)

        out = self.path("again")
        again = self.preview(["--out", out, "--baseline", approved, GARDEN, FEMALE])
        self.assertEqual(again.status, first.status, again.out + again.err)
        summary = read_json(os.path.join(out, "summary.json"))
        self.assertEqual(listed(picture_findings(summary)), "")
        self.assertEqual(summary["baseline"]["totals"],
                         dict(summary["baseline"]["totals"], compared=24, changed=0, new=0, gone=0))
        self.assertIn("24 compared, 0 changed, 0 new, 0 gone", again.out)
        # Each case attaches its pictures, but no approved or diff picture: nothing changed.
        junit = read_text(os.path.join(out, "junit.xml"))
        self.assertNotIn(".approved.png]]", junit)
        self.assertNotIn(".diff.png]]", junit)

    def test_each_change_of_the_set_is_found_named_shown_and_attached(self) -> None:
        approved = self.approve(GARDEN)
        garden = os.path.join(approved, "garden-campaign")
        # A real change: the light banner is approved as the dark one looks.
        copy_over(os.path.join(garden, "iphone-15-dark", "banner.png"),
                  os.path.join(garden, "iphone-15-light", "banner.png"))
        # Another size: the SE's expanded view approved for the Pro Max.
        copy_over(os.path.join(garden, "iphone-se-3-light", "notification.png"),
                  os.path.join(garden, "iphone-15-pro-max-light", "notification.png"))
        # New: no approved picture for the SE's dark banner.
        os.remove(os.path.join(garden, "iphone-se-3-dark", "banner.png"))
        # Gone: a device the table does not have, and a payload this review does not cover.
        copy_over(os.path.join(garden, "iphone-15-dark", "banner.png"),
                  os.path.join(garden, "iphone-x-dark", "banner.png"))
        copy_over(os.path.join(garden, "iphone-15-dark", "banner.png"),
                  os.path.join(approved, "spring-sale", "iphone-15-dark", "banner.png"))

        out = self.path("review")
        # Run from a folder the review's is not below: the attachments are absolute paths.
        run = self.preview(["--out", out, "--baseline", approved, GARDEN], cwd=self.tmp)
        # Changed pictures are warnings: the run passes, and fails with --strict.
        self.assertEqual(run.status, 0, run.out + run.err)
        summary = read_json(os.path.join(out, "summary.json"))
        found = picture_findings(summary)
        # One cause, one finding: the payload's two changed pictures are one picture-changed.
        self.assertEqual(len(found), 3, listed(found))

        colour = finding_with(found, "picture-changed", "2 picture(s) differ from their approved "
                                                        "ones: the banner on iPhone 15 (light), ")
        assert colour is not None, listed(found)
        self.assertEqual(colour["severity"], "warning")
        self.assertRegex(colour["message"], r": \d+ pixel\(s\), [0-9.]+ % of its pixels, changed")
        self.assertEqual(json.dumps(colour["devices"], separators=(",", ":")),
                         '["iPhone 15","iPhone 15 Pro Max"]')
        self.assertEqual(len(colour["pictures"]), 2)

        # The picture of another size is the largest change.
        size = finding_with(found, "picture-changed", "the largest change is the expanded "
                                                      "notification on iPhone 15 Pro Max (light)")
        assert size is not None, listed(found)
        small = harness.read_png(os.path.join(garden, "iphone-se-3-light", "notification.png"))
        large = harness.read_png(os.path.join(out, "garden-campaign", "iphone-15-pro-max-light",
                                              "notification.png"))
        self.assertIn(f"its size changed from {small.width} x {small.height} to {large.width} x "
                      f"{large.height} pixels", size["message"])

        fresh = finding_with(found, "picture-new", "the banner on iPhone SE (3rd generation) (dark)")
        assert fresh is not None, listed(found)
        self.assertEqual(fresh["severity"], "info")
        gone = finding_with(found, "picture-gone", "the banner on iphone-x (dark) (its device is "
                                                   "not in the device table)")
        assert gone is not None, listed(found)
        self.assertEqual(gone["severity"], "info")
        review = summary["baseline"]
        self.assertEqual([f["code"] for f in review["findings"]], ["picture-gone"])
        self.assertIn("1 payload(s) this review does not cover: spring-sale",
                      review["findings"][0]["message"])
        self.assertEqual((review["totals"]["changed"], review["totals"]["new"],
                          review["totals"]["gone"]), (2, 1, 2))
        # Info never counts; the warning does (beside a sanitizer's memory warning, which is
        # the build's, not the payload's).
        warnings = sum(1 for f in summary["payloads"][0]["findings"]
                       if f["code"] != "memory" and f["severity"] == "warning")
        self.assertEqual(warnings, 1)
        self.assertEqual(summary["payloads"][0]["warnings"], warnings + (1 if SANITIZED else 0))

        # The review's folder holds approved and diff beside the new picture; the diff marks
        # the change in magenta; junit.xml attaches the three of each changed picture.
        screen = os.path.join(out, "garden-campaign", "iphone-15-light")
        diff = harness.read_png(os.path.join(screen, "banner.diff.png"))
        self.assertGreater(diff.count((255, 0, 180, 255), 0), diff.width * diff.height // 10)
        with open(os.path.join(screen, "banner.approved.png"), "rb") as a, \
                open(os.path.join(garden, "iphone-15-light", "banner.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        junit = read_text(os.path.join(out, "junit.xml"))
        for name in ("banner.approved.png", "banner.png", "banner.diff.png"):
            self.assertIn(f"\n[[ATTACHMENT|{os.path.join(screen, name)}]]", junit)
        page = read_text(os.path.join(out, "index.html"))
        self.assertIn('<img class="diff" src="garden-campaign/iphone-15-light/banner.diff.png"', page)
        self.assertIn('<input type="range"', page)

        strict = self.preview(["--strict", "--out", self.path("strict"), "--baseline", approved,
                               GARDEN])
        self.assertEqual(strict.status, 1, strict.out)
        strict_junit = read_text(self.path("strict", "junit.xml"))
        self.assertIn('failures="1"', strict_junit)
        self.assertIn("warning: 2 picture(s) differ from their approved ones: the banner on "
                      "iPhone 15 (light)", strict_junit[:strict_junit.index("</failure>")])

        # Every pixel may change at --precision 0; the other size is still a change.
        self.preview(["--precision", "0", "--out", self.path("lax"), "--baseline", approved, GARDEN])
        lax = picture_findings(read_json(self.path("lax", "summary.json")))
        self.assertIsNone(finding_with(lax, "picture-changed", "the banner on iPhone 15 (light)"))
        self.assertIsNotNone(finding_with(lax, "picture-changed", "its size changed"), listed(lax))

    def test_the_manifest_says_why_pictures_may_differ(self) -> None:
        approved = self.approve(GARDEN)
        garden = os.path.join(approved, "garden-campaign")
        copy_over(os.path.join(garden, "iphone-15-dark", "notification.png"),
                  os.path.join(garden, "iphone-15-light", "notification.png"))
        with open(os.path.join(approved, MANIFEST), encoding="utf-8") as f:
            made = f.read()

        def why(change: Any) -> str:
            """The changed picture's message, with the set's manifest changed by `change`."""
            manifest = json.loads(made)
            change(next(iter(manifest["contexts"].values())))
            with open(os.path.join(approved, MANIFEST), "w", encoding="utf-8") as f:
                json.dump(manifest, f)
            out = self.path(f"review-{len(os.listdir(self.path()))}")
            run = self.preview(["--out", out, "--baseline", approved, GARDEN])
            found = picture_findings(read_json(os.path.join(out, "summary.json")))
            changed = finding_with(found, "picture-changed", "iPhone 15 (light)")
            assert changed is not None, listed(found) + run.err
            return str(changed["message"])

        def faces_of(context: dict[str, Any], family: str) -> list[dict[str, Any]]:
            faces = [face for face in context["rendererFonts"] if face["family"] == family]
            self.assertTrue(faces, f"the renderer's font set has {family}")
            return faces

        # Made with an older Roboto, which the garden's labels are drawn with, and an iPhone
        # 15 of another width.
        def older_roboto(context: dict[str, Any]) -> None:
            for face in faces_of(context, "Roboto"):
                face["version"] = "1.0"
            for device in context["devices"]:
                if device["slug"] == "iphone-15":
                    device["width"] = 390.0

        message = why(older_roboto)
        self.assertRegex(message, "they may differ because the fonts they were drawn with "
                                  r"differ: Roboto [0-9.]+ here, 1.0 when approved")
        self.assertIn("the device table's iPhone 15 differs (width 390", message)

        # Made with another Devanagari font, which no label of the garden is drawn with.
        def older_devanagari(context: dict[str, Any]) -> None:
            for face in faces_of(context, "Noto Sans Devanagari"):
                face["version"] = "1.0"

        self.assertNotIn("may differ because", why(older_devanagari))

        # A manifest from before manifests listed the renderer's fonts: the machine's fonts,
        # one of them older, name it as they did.
        def machine_fonts(context: dict[str, Any]) -> None:
            del context["rendererFonts"]
            context["fonts"] = [{"family": "Roboto", "faces": 1, "version": "1.0"}]

        self.assertIn("they may differ because the installed fonts differ from the approved "
                      "pictures' (", why(machine_fonts))

    def test_approving_one_payload_leaves_the_others_as_they_were(self) -> None:
        approved = self.approve(GARDEN, FEMALE)
        female = os.path.join(approved, "expanded-female", "iphone-15-light", "notification.png")
        garden = os.path.join(approved, "garden-campaign", "iphone-15-light", "notification.png")
        # Both approved pictures altered: --only garden-campaign puts back that one alone.
        copy_over(os.path.join(approved, "expanded-female", "iphone-15-dark", "notification.png"),
                  female)
        copy_over(os.path.join(approved, "garden-campaign", "iphone-15-dark", "notification.png"),
                  garden)
        with open(female, "rb") as f:
            female_before = f.read()

        run = self.preview(["--out", self.path("second"), "--approve", approved, "--only",
                            "garden-campaign", GARDEN, FEMALE])
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertIn("Approved 12 picture(s) of 1 payload(s)", run.out)
        with open(female, "rb") as f:
            self.assertEqual(f.read(), female_before)
        with open(garden, "rb") as a, open(self.path("second", "garden-campaign", "iphone-15-light",
                                                     "notification.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(len(read_json(os.path.join(approved, MANIFEST))["payloads"]), 2)
        # No staging folder is left beside the set.
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

        third = self.preview(["--out", self.path("third"), "--baseline", approved, GARDEN, FEMALE])
        self.assertEqual(third.status, 0, third.out + third.err)
        found = picture_findings(read_json(self.path("third", "summary.json")))
        self.assertEqual(len(found), 1, listed(found))
        self.assertIn("the expanded notification on iPhone 15 (light)", found[0]["message"])

    def test_bad_options_and_sets_are_clear_errors_that_lose_nothing(self) -> None:
        not_set = self.mkdir("notes")
        self.write("notes/todo.txt", "keep me")
        broken = self.mkdir("broken")
        self.write("broken/approved-pictures.manifest", '{"payloads": [')
        cases = [
            ("--only without --approve", ["--only", "garden-campaign", GARDEN], 64,
             "--only goes with --approve"),
            ("--only naming no payload",
             ["--approve", self.path("set"), "--only", "nope", GARDEN], 64,
             "--only nope: no payload of this review is named so"),
            ("a precision above 1", ["--precision", "2", GARDEN], 64, "--precision"),
            ("a perceptual precision that is no number",
             ["--perceptual-precision", "high", GARDEN], 64, "--perceptual-precision"),
            ("a missing set", ["--baseline", self.path("missing"), GARDEN], 2,
             "missing: no such folder"),
            ("a manifest that is not JSON", ["--baseline", broken, GARDEN], 2,
             "approved-pictures.manifest: not valid JSON"),
            ("approving over a folder that is no set", ["--approve", not_set, GARDEN], 73,
             "is not an approved set"),
        ]
        for label, args, status, says in cases:
            with self.subTest(label):
                run = self.preview(["--out", self.path("review")] + args)
                self.assertEqual(run.status, status, run.out)
                self.assertIn(says, run.err)
        self.assertEqual(read_text(os.path.join(not_set, "todo.txt")), "keep me")
        self.assertEqual(os.listdir(not_set), ["todo.txt"])

    def test_the_manifest_is_outside_input_its_paths_are_not_followed_nor_its_names_shown_raw(
            self) -> None:
        approved = self.approve(GARDEN, FEMALE)
        # A manifest that names a folder outside the set and gives a payload a name with a
        # terminal escape in it; and a picture outside the set that the folder would reach.
        manifest = read_json(os.path.join(approved, MANIFEST))
        for payload in manifest["payloads"]:
            if payload["folder"] == "expanded-female":
                payload["name"] = "\x1b[31mred"
        manifest["payloads"].append({"folder": "../secret", "name": "secret"})
        with open(os.path.join(approved, MANIFEST), "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        self.write("secret/iphone-15-light/banner.png", "not the set's")

        run = self.preview(["--out", self.path("review"), "--baseline", approved, GARDEN])
        self.assertEqual(run.status, 0, run.err)
        self.assertIn("this review does not cover: \\u{1B}[31mred", run.out)
        self.assertNotIn("\x1b", run.out)

        again = self.preview(["--out", self.path("second"), "--approve", approved, "--only",
                              "garden-campaign", GARDEN])
        self.assertEqual(again.status, 0, again.err)
        self.assertFalse(os.path.exists(os.path.join(approved, "secret")))
        self.assertTrue(os.path.exists(os.path.join(approved, "expanded-female", "iphone-15-light",
                                                    "banner.png")))
        rewritten = read_json(os.path.join(approved, MANIFEST))
        self.assertEqual({p["folder"] for p in rewritten["payloads"]},
                         {"expanded-female", "garden-campaign"})


class ApprovedExamplesTest(harness.Workspace):
    def test_the_examples_look_as_approved(self) -> None:
        """examples/ against examples/approved: a change of how the extensions draw any
        example fails here, with what changed, until someone looks at it and approves it."""
        out = self.path("review")
        run = self.preview(["--out", out, "--baseline", os.path.join(harness.EXAMPLES, "approved"),
                            harness.EXAMPLES])
        # examples/ holds payloads that are wrong on purpose: the review has errors.
        self.assertEqual(run.status, 1, run.out + run.err)
        summary = read_json(os.path.join(out, "summary.json"))
        found = picture_findings(summary) + summary["baseline"]["findings"]
        changed = ", ".join(p["name"] for p in summary["payloads"]
                            if any(f["code"].startswith("picture-") for f in p["findings"]))
        self.assertEqual(found, [], f"the examples do not look as approved: {changed or 'the set'} "
                                    "changed. Their approved, new and diff pictures side by side:\n"
                                    "  scripts/preview --out review --baseline examples/approved "
                                    "examples   (review/index.html)\n"
                                    "once the change is looked at and right, approve it with\n"
                                    "  scripts/preview --approve examples/approved examples\n"
                         + listed(found))
        self.assertGreater(summary["baseline"]["totals"]["compared"], 100)


if __name__ == "__main__":
    unittest.main()
