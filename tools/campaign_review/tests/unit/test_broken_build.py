"""A program that fails for a reason that is not the payload's: the review's own failure,
named from the program's own message."""

from __future__ import annotations

import unittest
from typing import Any

from campaign_review import pipeline
from campaign_review.tests.unit.test_findings import PLATFORM


class Tools:
    platform = PLATFORM


def run(content: int | None = 0, banner: int | None = 0,
        messages: list[str] | None = None) -> dict[str, Any]:
    return {"slug": "iphone-15", "device": "iPhone 15", "appearance": "light",
            "contentStatus": content, "bannerStatus": banner, "contentMessages": messages or []}


class BrokenBuildTest(unittest.TestCase):
    def test_a_failure_that_is_not_the_payloads_is_the_reviews(self) -> None:
        storyboard = ("ExpandedViewExtension: the bundle is broken: Info.plist: "
                      "NSExtensionMainStoryboard: there is no MainInterfaces.storyboard")
        cases: list[tuple[str, dict[str, Any], str | None]] = [
            ("the content bundle is broken", {"runs": [run(78, messages=[storyboard])]},
             "the content extension's bundle is broken: Info.plist: NSExtensionMainStoryboard: "
             "there is no MainInterfaces.storyboard"),
            ("the service bundle is broken",
             {"serviceStatus": 78, "hostMessages": ["", "Info.plist: no NSExtension"]},
             "the service extension's bundle is broken: Info.plist: no NSExtension"),
            ("a fatal configuration fault", {"runs": [run(-6, messages=["no face X"])]},
             "the content extension stopped on a fatal configuration fault: no face X"),
            ("a program without its library", {"runs": [run(0, 127, ["libheif.so: none"])]},
             "a drawing program could not start: libheif.so: none"),
            ("a payload that is not JSON is the payload's",
             {"serviceStatus": 78, "jsonError": {"code": "payload-json"}}, None),
            ("a refused payload is the payload's", {"serviceStatus": 65}, None),
            ("a banner that has nothing to draw is the payload's", {"runs": [run(0, 69)]}, None),
            ("a drawing that went well", {"serviceStatus": 0, "runs": [run()]}, None),
        ]
        for what, review, message in cases:
            with self.subTest(what):
                self.assertEqual(pipeline.broken_build(review, Tools()), message)  # type: ignore[arg-type]


if __name__ == "__main__":
    unittest.main()
