"""The finding rules, called on review records made here: each case is the record a
program run would leave, and the findings the review must make of it."""

import unittest
from typing import Any

from campaign_review import findings
from campaign_review.platform_tables import Platform

# The platform as the service program lists it (--list-attachment-types, --list-limits).
ATTACHMENT_TYPES = [
    {"extension": "jpg", "type": "public.jpeg", "kind": "image", "maximumBytes": 10 << 20},
    {"extension": "png", "type": "public.png", "kind": "image", "maximumBytes": 10 << 20},
    {"extension": "mp4", "type": "public.mpeg-4", "kind": "movie", "maximumBytes": 50 << 20},
]
LIMITS: dict[str, Any] = {
    "payloadBytes": 4096, "serviceMemoryBudgetBytes": 24 << 20,
    "exitStatuses": {"usage": 64, "dataError": 65, "noInput": 66, "unavailable": 69,
                     "cannotCreate": 73, "configuration": 78},
    "urlErrors": {"timedOut": -1001, "unsupportedURL": -1002, "cannotFindHost": -1003,
                  "cannotConnectToHost": -1004,
                  "appTransportSecurityRequiresSecureConnection": -1022,
                  "dataLengthExceedsMaximum": -1103},
    "attachmentErrors": {"unrecognizedType": 101, "invalidFileSize": 102, "corrupt": 105},
}
PLATFORM = Platform.from_json({"attachmentTypes": ATTACHMENT_TYPES, "limits": LIMITS})
SUNFLOWER = {"url": "http://127.0.0.1:{{PORT}}/media/sunflower.jpg", "type": "jpg"}


def review_of(payload: dict[str, Any], service: dict[str, Any] | None = None,
              shown: bool | None = None, **fields: Any) -> dict[str, Any]:
    """The record of a review whose service program displayed what `payload` asks for,
    unless `service` says otherwise; `shown`: whether the content extension's view showed."""
    aps = payload.get("aps", {})
    alert = aps.get("alert", {})
    alert = {"body": alert} if isinstance(alert, str) else alert
    displayed = {k: v for k, v in alert.items() if k in ("title", "subtitle", "body")}
    record_alert = bool(displayed)
    if "category" in aps:
        displayed["categoryIdentifier"] = aps["category"]
    mutable = aps.get("mutable-content")
    record = {"alert": record_alert, "displayed": displayed,
              "extensionRan": record_alert and type(mutable) is int and mutable == 1,
              "peakMemoryBytes": 1 << 20}
    record.update(service or {})
    runs = []
    if shown is not None:
        runs = [{"slug": "iphone-15", "device": "iPhone 15", "appearance": "light",
                 "bannerStatus": 0, "contentStatus": 0,
                 "content": {"states": [{"shown": shown}]}, "reports": {}}]
    review = {"payload": payload, "payloadBytes": 100, "serviceStatus": 0, "service": record,
              "runs": runs, "extensionCategories": ["expanded"], "hostMessages": []}
    review.update(fields)
    return review


class FindingRulesTest(unittest.TestCase):
    def setUp(self) -> None:
        self.platform = PLATFORM

    def test_each_record_gives_its_findings_in_severity_order(self) -> None:
        aps_ok = {"alert": {"title": "T", "body": "B"}, "category": "expanded"}
        cases = [
            ("nothing to say", review_of({"aps": aps_ok}, shown=True), [], None),
            ("no category: the system's view shows",
             review_of({"aps": {"alert": {"title": "T", "body": "B"}}}, shown=False),
             [("info", "category")], "aps.category is missing"),
            ("a category one swap away",
             review_of({"aps": dict(aps_ok, category="exapnded")}, shown=False),
             [("error", "category")], 'did you mean "expanded"?'),
            ("a category in another case, with a space",
             review_of({"aps": dict(aps_ok, category="Expanded ")}, shown=False),
             [("error", "category")], 'did you mean "expanded"?'),
            ("another app's category",
             review_of({"aps": dict(aps_ok, category="order-status")}, shown=False),
             [("info", "category")], 'aps.category is "order-status", not one of'),
            ("mutable-content true without attachment",
             review_of({"aps": dict(aps_ok, **{"mutable-content": True})}, shown=True),
             [("warning", "mutable-content-form")], "aps.mutable-content is true, not the number 1"),
            ("mutable-content true keeps the attachment away",
             review_of({"aps": dict(aps_ok, **{"mutable-content": True}), "ab": {"att": SUNFLOWER}},
                       shown=True),
             [("error", "mutable-content")], "the service extension does not run"),
            ("no mutable-content, an attachment and no title",
             review_of({"aps": {"alert": "A plain alert.", "category": "expanded"},
                        "ab": {"att": SUNFLOWER}}, shown=True),
             [("error", "mutable-content"), ("warning", "no-title")], "aps has no mutable-content"),
            ("no alert at all", review_of({"aps": {"category": "expanded"}}),
             [("error", "no-alert")], "the notification has no alert"),
            ("no body", review_of({"aps": dict(aps_ok, alert={"title": "T"})}, shown=True),
             [("warning", "no-body")], "the alert has no body"),
            ("an attachment type the platform does not take",
             review_of({"aps": dict(aps_ok, **{"mutable-content": 1}),
                        "ab": {"att": {"url": "https://cdn.example.com/a.webp", "type": "webp"}}},
                       {"transfers": [{"url": "https://cdn.example.com/a.webp"}]}, shown=True),
             [("error", "attachment-type")], "(it takes jpg, mp4, png)"),
            ("plain http to a named host",
             review_of({"aps": dict(aps_ok, **{"mutable-content": 1}),
                        "ab": {"att": {"url": "http://cdn.example.com/a.jpg", "type": "jpg"}}},
                       {"transfers": [{"url": "http://cdn.example.com/a.jpg",
                                       "error": {"code": -1022}}]}, shown=True),
             [("error", "ats-blocked")], "App Transport Security"),
            ("a URL with a space",
             review_of({"aps": dict(aps_ok, **{"mutable-content": 1}),
                        "ab": {"att": {"url": "https://cdn.example.com/autumn sale.jpg",
                                       "type": "jpg"}}}, shown=True),
             [("error", "attachment-url")], "it holds a space at character 31: write it as %20"),
            ("over the download limit",
             review_of({"aps": dict(aps_ok, **{"mutable-content": 1}),
                        "ab": {"att": {"url": "https://cdn.example.com/a.jpg", "type": "jpg"}}},
                       {"transfers": [{"url": "https://cdn.example.com/a.jpg",
                                       "error": {"code": -1103}}]},
                       shown=True),
             [("error", "no-attachment")], "larger than the download limit"),
            ("the service program refused the payload",
             review_of({"aps": aps_ok}, serviceStatus=65, service=None,
                       hostMessages=["payload.json: too deep"]),
             [("error", "service-failed")], "the service program refused the payload: it exited "
                                            "with status 65: payload.json: too deep"),
            ("a broken service bundle", review_of({"aps": aps_ok}, serviceStatus=78, service=None),
             [("error", "service-failed")], "the service extension's bundle is broken"),
            ("over the APNs size", review_of({"aps": aps_ok}, payloadBytes=5000, shown=True),
             [("error", "payload-size")], "the payload is 5000 bytes, over the 4096 bytes"),
            ("over the memory budget",
             review_of({"aps": aps_ok}, {"peakMemoryBytes": 30 << 20}, shown=True),
             [("warning", "memory")], "peak memory 30.0 MiB is over the device's 24.0 MiB budget"),
            ("the time limit expired", review_of({"aps": aps_ok}, {"expired": True}, shown=True),
             [("warning", "expired")], "did not hand back in time"),
            ("an image identifier in lower case",
             review_of({"aps": aps_ok, "imageIdentifier": "female"}, shown=True),
             [("warning", "image-identifier")], 'imageIdentifier is "female", not exactly "Female"'),
            ("an image identifier that is a number",
             review_of({"aps": aps_ok, "imageIdentifier": 1}, shown=True),
             [("warning", "image-identifier")], "imageIdentifier is 1, not a text"),
            ("the body list as one text",
             review_of({"aps": aps_ok, "extendedNotificationData": "Shirts, Jeans"}, shown=True),
             [("warning", "body-data")], 'extendedNotificationData is "Shirts, Jeans", not a list'),
            ("the app's keys are not read where the extension does not show",
             review_of({"aps": dict(aps_ok, category="other"), "imageIdentifier": 1}, shown=False),
             [("info", "category")], None),
            ("a localisation key the app does not hold",
             review_of({"aps": {"alert": {"title-loc-key": "PROMO", "body": "B"},
                                "category": "expanded"}},
                       {"displayed": {"title": "PROMO", "body": "B",
                                      "categoryIdentifier": "expanded"}}, shown=True),
             [("warning", "loc-key")], 'aps.alert.title-loc-key "PROMO" is not in the app'),
            ("every severity at once, errors first",
             review_of({"aps": {"alert": {"body": "No title"}, "mutable-content": True},
                        "ab": {"att": SUNFLOWER}}, shown=False),
             [("error", "mutable-content"), ("warning", "no-title"), ("info", "category")], None),
        ]
        for label, review, expected, says in cases:
            with self.subTest(label):
                found = findings.findings(review, self.platform)
                self.assertEqual([(f.severity, f.code) for f in found], expected)
                if says is not None:
                    self.assertIn(says, found[0].message)
                for finding in found:
                    self.assertEqual(finding.devices, "all")

    def test_a_program_that_crashed_or_hung_says_nothing_of_the_payload(self) -> None:
        cases = [(None, True, "did not finish within its time bound"),
                 (-11, True, "ended by SIGSEGV"), (-6, False, "ended by SIGABRT"),
                 (1, False, "exited with status 1"), (0, False, "exited with status 0")]
        for status, crashed, text in cases:
            with self.subTest(status=status):
                self.assertEqual(findings.crashed(status), crashed)
                self.assertEqual(findings.status_text(status), text)


def stopped(key: list[str], code: str, found: str) -> dict[str, Any]:
    """The service program's record of a campaign reader that stopped at `key`."""
    return {"payloadReads": {"decision": "stopped", "reads": [],
                             "stop": {"code": code, "key": key, "asked": "string", "found": found}}}


def drawn(banner: dict[str, Any] | None = None, notification: dict[str, Any] | None = None,
          slug: str = "iphone-15") -> dict[str, Any]:
    """A screen's run whose drawing programs wrote these render reports."""
    return {"slug": slug, "device": slug.replace("iphone-15", "iPhone 15"), "appearance": "light",
            "bannerStatus": 0, "contentStatus": 0, "content": {"states": [{"shown": True}]},
            "reports": {"banner": banner or {}, "notification": notification or {}}}


class TruthfulFindingsTest(unittest.TestCase):
    """The slips a writer makes that the device passes over in silence, each said."""

    aps = {"alert": {"title": "T", "body": "B"}, "category": "expanded", "mutable-content": 1}

    def test_every_stop_of_the_campaign_reader_is_a_finding_naming_its_key(self) -> None:
        cases = [
            ("att without its type", ["ab", "att", "type"], "absent", "absent",
             [("error", "no-attachment")], 'ab.att.type is missing'),
            ("a type that is a number", ["ab", "att", "type"], "not-a-string", "number",
             [("error", "no-attachment")], "ab.att.type is a number, not the attachment's file type"),
            ("att without its url", ["ab", "att", "url"], "absent", "absent",
             [("error", "no-attachment")], 'write "url": "https://..."'),
            ("att a list", ["ab", "att"], "not-a-dictionary", "array",
             [("error", "no-attachment")], "ab.att is a list, not a dictionary"),
            ("ab a text", ["ab"], "not-a-dictionary", "string",
             [("error", "no-attachment")], "ab is a text, not a dictionary"),
            ("no campaign at all", ["ab"], "absent", "absent", [], None),
            ("a campaign without an attachment", ["ab", "att"], "absent", "absent", [], None),
        ]
        for what, key, code, found_as, expected, says in cases:
            with self.subTest(what):
                review = review_of({"aps": self.aps}, stopped(key, code, found_as), shown=True)
                found = findings.findings(review, PLATFORM)
                self.assertEqual([(f.severity, f.code) for f in found], expected)
                if says:
                    self.assertIn(says, found[0].message)

    def test_urls_are_quoted_as_written_and_the_own_servers_404_names_its_file(self) -> None:
        served = "http://127.0.0.1:45235/media/no%20such.jpg"
        review = review_of(
            {"aps": self.aps, "ab": {"att": {"url": served, "type": "jpg"}}},
            {"transfers": [{"url": served, "statusCode": 404}],
             "attachmentChecks": [{"file": "/x/a.jpg", "error": {"code": 105}}]},
            shown=True, port=45235)
        found = findings.findings(review, PLATFORM)
        self.assertEqual([(f.severity, f.code) for f in found], [("error", "no-attachment")])
        self.assertIn('"http://127.0.0.1:{{PORT}}/media/no%20such.jpg"', found[0].message)
        self.assertIn('has no file "media/no such.jpg" in the payload\'s folder', found[0].message)
        self.assertNotIn("45235", found[0].message)
        other = dict(review, port=45236)
        self.assertIn("45235", findings.findings(other, PLATFORM)[0].message)

    def test_empty_items_of_the_body_list_are_named(self) -> None:
        cases = [(["", "Shoes", ""], "items 1 and 3 of 3"), (["Shoes", " "], "item 2 of 2"),
                 (["Shoes", "Boots"], None)]
        for items, says in cases:
            with self.subTest(items):
                review = review_of({"aps": self.aps, "extendedNotificationData": items},
                                   shown=True)
                found = findings.findings(review, PLATFORM)
                if says is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual([(f.severity, f.code) for f in found],
                                     [("warning", "body-data")])
                    self.assertIn(says, found[0].message)

    def test_what_the_drawing_programs_report_becomes_findings(self) -> None:
        glyph = {"label": "title", "character": "U+0915", "text": "\u0915",
                 "script": "Devanagari", "category": "assigned", "deviceDraws": True}
        box = {"label": "title", "character": "U+0378", "text": "\u0378", "script": None,
               "category": "unassigned", "deviceDraws": False}
        unknown = {"label": "body", "character": "U+10900", "text": "\U00010900",
                   "script": None, "category": "assigned", "deviceDraws": False}
        room: dict[str, Any] = {"points": 9.5, "fraction": 0.03, "lastLineAllowed": True,
                                "mayCut": True}
        near = {"name": "title", "cut": False, "room": room}
        roomy = dict(near, room=dict(room, fraction=0.4, mayCut=False))
        cases = [
            ("a script the device draws", drawn({"missingGlyphs": [glyph]}),
             [("info", "missing-glyph")], "this machine cannot draw it; the device can"),
            ("a character the device shows as a box", drawn({"missingGlyphs": [box]}),
             [("warning", "missing-glyph")], "an empty box"),
            ("a script the device is not known to draw", drawn({"missingGlyphs": [unknown]}),
             [("warning", "missing-glyph")], "not known to draw"),
            ("both at once", drawn({"missingGlyphs": [glyph, box]}),
             [("warning", "missing-glyph"), ("info", "missing-glyph")], "U+0378"),
            ("a title that nearly fills its line", drawn({"labels": [near]}),
             [("info", "may-cut")], "the banner's title fits with little room to spare"),
            ("a title with room", drawn({"labels": [roomy]}), [], None),
            ("the expanded notification's own subtitle cut",
             drawn(notification={"labels": [{"name": "subtitle", "cut": True, "shown": "A sub…"}]}),
             [("warning", "expanded-subtitle-cut")], "own subtitle is cut"),
            ("a thumbnail that is a tile",
             drawn({"thumbnail": {"type": "public.png", "shows": "tile",
                                  "problem": "is not valid PNG (IHDR: CRC error)"}}),
             [("warning", "thumbnail")], "is not valid PNG"),
            ("a thumbnail drawn",
             drawn({"thumbnail": {"type": "public.png", "shows": "picture", "problem": None}}),
             [], None),
        ]
        for what, run, expected, says in cases:
            with self.subTest(what):
                review = review_of({"aps": self.aps}, runs=[run])
                found = findings.findings(review, PLATFORM)
                self.assertEqual([(f.severity, f.code) for f in found], expected)
                if says:
                    self.assertIn(says, found[0].message)


class NearCategoryTest(unittest.TestCase):
    def test_a_slip_is_near_and_another_name_is_not(self) -> None:
        cases: list[tuple[str, list[str], str | None]] = [("expandd", ["expanded"], "expanded"), ("exapnded", ["expanded"], "expanded"),
                 ("EXPANDED", ["expanded"], "expanded"), ("ex panded", ["expanded"], "expanded"),
                 ("order-status", ["expanded"], None), ("ab", ["cd"], None),
                 ("news", ["new", "news-2"], "new"), ("x", [], None)]
        for given, categories, near in cases:
            with self.subTest(given):
                self.assertEqual(findings.near_category(given, categories), near)


class FoldedTest(unittest.TestCase):
    def test_long_text_is_folded_at_a_word_with_an_ellipsis(self) -> None:
        cases = [("short", "short"), ("a\nb", "a\nb"), ("a\nb\nc", "a\nb…"),
                 ("word " * 30, ("word " * 20).rstrip() + "…")]
        for given, expected in cases:
            with self.subTest(given[:20]):
                self.assertEqual(findings.folded(given), expected)


class PayloadJSONTest(unittest.TestCase):
    """A payload that is not JSON names the writer's file, the line and column there, and
    the likely cause; {{PORT}} is delivered as a number of another length, and the place is
    still the writer's."""

    def test_the_error_points_at_the_writers_file_with_a_hint(self) -> None:
        cases = [
            ("a trailing comma", b"{\n  \"aps\": {\"alert\": \"Hi\",}\n}\n", ":2:25:",
             "a trailing comma (line 2, column 24) before \"}\""),
            ("a trailing comma after two placeholders",
             b"{\"ab\": {\"att\": {\"url\": \"http://127.0.0.1:{{PORT}}/{{PORT}}/a.jpg\", "
             b"\"type\": \"jpg\"}},\n  \"aps\": {\"alert\": \"Hi\", \"mutable-content\": 1,}\n}\n",
             ":2:47:", "a trailing comma (line 2, column 46)"),
            ("a placeholder outside a string, then a missing comma",
             b"{\"port\": {{PORT}} \"aps\": {}}", ":1:19:", None),
            ("a byte-order mark", b"\xef\xbb\xbf{\"aps\": {\"alert\": \"Hi\"}}", ":1:1:",
             "byte-order mark"),
            ("typographic quotes", "{\n  \"aps\": {\"alert\": \u201cHi\u201d}\n}".encode(),
             ":2:20:", "typographic quotes"),
            ("a comment", b"{\n  // the spring campaign\n  \"aps\": {\"alert\": \"Hi\"}\n}",
             ":2:3:", "a comment: JSON has none"),
            ("not UTF-8", b"{\"aps\": {\"alert\": \"caf\xe9\"}}", ":1:23:", "is not UTF-8"),
            ("a trailing comma in the object", b"{\n  \"aps\": {\n    \"alert\": {\"title\": "
             b"\"Sale\", \"body\": \"See it.\"},\n    \"category\": \"expanded\",\n  }\n}\n",
             ":5:3:", "is not valid JSON"),
            ("JSON that is not an object", b"[1, 2]", ":1:1:", "is JSON but not an object"),
            ("nested too deeply", b"[" * 100000, ":1:1:", "nested too deeply"),
        ]
        for label, data, place, hint in cases:
            with self.subTest(label):
                name = "campaign/p.json"
                finding = findings.payload_json_finding(name, data)
                assert finding is not None
                self.assertEqual((finding.severity, finding.code), ("error", "payload-json"))
                self.assertIn(name + place, finding.message)
                if hint is not None:
                    self.assertIn(hint, finding.message)

    def test_a_json_object_is_no_finding(self) -> None:
        for data in [b"{}", b"{\"aps\": {\"alert\": \"http://127.0.0.1:{{PORT}}/a\"}}",
                     "{\"aps\": {\"alert\": \"秋\"}}".encode()]:
            with self.subTest(data):
                self.assertIsNone(findings.payload_json_finding("p.json", data))


if __name__ == "__main__":
    unittest.main()
