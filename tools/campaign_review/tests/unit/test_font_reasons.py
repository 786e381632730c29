"""Why an approved picture may have changed, as far as fonts go: only a font family that the
changed pictures were drawn with (now, or as the manifest records it, when approved), and
that differs in the renderer's font set between the approved manifest and now, is named; a
font of the set that the pictures do not draw, or one of the machine outside the set,
cannot have changed them. A manifest from before the set was listed is compared with the
machine's installed fonts, as then."""

from __future__ import annotations

import json
import os
import tempfile
import types
import unittest
from typing import Any
from unittest import mock

from campaign_review import baseline

FOLDER = "festival"
PICTURE = f"{FOLDER}/iphone-15-light/banner.png"
ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
DEVANAGARI = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"
THAI = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf"


def face(family: str, file: str, version: str | None, size: int, style: str = "Regular") -> dict[str, Any]:
    return {"family": family, "style": style, "file": file, "index": 0, "version": version,
            "bytes": size}


# The renderer's font set as --list-fonts lists it when the set was approved.
APPROVED_SET = [face("Roboto", ROBOTO, "3.008", 515100),
                face("Noto Sans Devanagari", DEVANAGARI, "2.002", 220000),
                face("Noto Sans Thai", THAI, "2.001", 40000)]


def context(fonts: list[dict[str, Any]] | None, machine_fonts: Any = None) -> dict[str, Any]:
    made: dict[str, Any] = {"build": {"libraries": {}}, "devices": [], "appearances": ["light"]}
    if fonts is not None:
        made["rendererFonts"] = fonts
    if machine_fonts is not None:
        made["fonts"] = machine_fonts
    return made


def replaced(family: str, **fields: Any) -> list[dict[str, Any]]:
    """The approved set with `family`'s face changed in `fields` (None: the face removed)."""
    fonts = []
    for entry in APPROVED_SET:
        if entry["family"] != family:
            fonts.append(dict(entry))
        elif fields:
            fonts.append(dict(entry, **fields))
    return fonts


def drawn(*families: str) -> dict[str, Any]:
    """A render report of a picture drawn with `families`."""
    return {"picture": "banner", "labels": [
        {"name": "body", "given": "x", "shown": "x", "lines": 1, "cut": False, "cutBy": None,
         "room": None,
         "fonts": [{"family": f, "style": "Regular", "file": f"/fonts/{f}.ttf"} for f in families]}],
        "fonts": list(families)}


def why_changed(approved_context: dict[str, Any], current_fonts: list[dict[str, Any]],
                report: Any, approved_families: list[str] | None = None) -> str:
    """The picture-changed message of one changed banner drawn as `report` says, compared
    with an approved set made in `approved_context`: only what it gives as the reason."""
    with tempfile.TemporaryDirectory() as out:
        os.makedirs(os.path.join(out, os.path.dirname(PICTURE)))
        if report is not None:
            with open(os.path.join(out, PICTURE[:-len(".png")] + ".json"), "w", encoding="utf-8") as f:
                json.dump(report, f)
        entry: dict[str, Any] = {"file": PICTURE, "kind": "banner"}
        if approved_families is not None:
            entry["fontFamilies"] = approved_families
        approved = types.SimpleNamespace(payloads={FOLDER: {"folder": FOLDER, "pictures": [entry]}})
        run = {"device": "iPhone 15", "slug": "iphone-15", "appearance": "light",
               "folder": "iphone-15-light"}
        picture = {"kind": "banner", "file": PICTURE, "width": 750, "height": 236}
        outcome = {"status": "changed", "changedShare": 0.01, "changedPixels": 1770,
                   "maxDeltaE": 40.0, "approvedSize": [750, 236]}
        changed = [(run, picture, outcome)]
        reasons = baseline._context_reasons(approved_context, context(current_fonts))
        families = baseline._families_drawn(out, FOLDER, changed, approved)  # type: ignore[arg-type]
        message = str(baseline._changed_finding(changed, reasons, families)["message"])
    _, because, why = message.partition("; they may differ because ")
    return why if because else ""


class FontReasonTest(unittest.TestCase):
    def test_a_font_is_named_only_when_the_pictures_were_drawn_with_it_and_it_differs(self) -> None:
        latin = drawn("Roboto")
        hindi = drawn("Roboto", "Noto Sans Devanagari")
        devanagari_updated = replaced("Noto Sans Devanagari", version="2.004", bytes=231000)
        # (label, current font set, the changed picture's report, families recorded when
        # approved, the reason given)
        cases: list[tuple[str, list[dict[str, Any]], Any, list[str] | None, str]] = [
            ("a family drawn that was updated is named with both versions", devanagari_updated,
             hindi, None,
             "the fonts they were drawn with differ: Noto Sans Devanagari 2.004 here, 2.002 when "
             "approved"),
            ("a family updated that the picture does not draw: no reason", devanagari_updated,
             latin, None, ""),
            ("a family removed that the picture does not draw: no reason",
             replaced("Noto Sans Thai"), hindi, None, ""),
            ("nothing differs: no reason", [dict(f) for f in APPROVED_SET], hindi, None, ""),
            ("the same files in another folder: no reason",
             replaced("Roboto", file="/usr/local/share/fonts/Roboto-Regular.ttf"), latin, None, ""),
            ("the same version in a file of another size",
             replaced("Roboto", bytes=515200), latin, None,
             "the fonts they were drawn with differ: Roboto 3.008 in files of other names or "
             "sizes than when approved"),
            ("a family drawn now that the approved set did not have",
             APPROVED_SET + [face("Noto Sans Bengali", "/fonts/NotoSansBengali-Regular.ttf",
                                  "2.003", 300000)],
             drawn("Noto Sans Bengali"), None,
             "the fonts they were drawn with differ: Noto Sans Bengali here, not among the "
             "renderer's fonts when approved"),
            ("a family the approved picture was drawn with that is gone now",
             replaced("Noto Sans Thai"), latin, ["Noto Sans Thai", "Roboto"],
             "the fonts they were drawn with differ: Noto Sans Thai not among the renderer's "
             "fonts here, 2.001 when approved"),
            ("a report that names no fonts: any family that differs may have changed it",
             devanagari_updated, {"picture": "banner", "labels": [{"name": "body"}]}, None,
             "the fonts they were drawn with differ: Noto Sans Devanagari 2.004 here, 2.002 "
             "when approved"),
            ("no report at all: the same", devanagari_updated, None, None,
             "the fonts they were drawn with differ: Noto Sans Devanagari 2.004 here, 2.002 "
             "when approved"),
        ]
        for name, current, report, approved_families, expected in cases:
            with self.subTest(name):
                with mock.patch.object(baseline, "_fonts", side_effect=AssertionError(
                        "the machine's fonts are not asked for a manifest that lists the set")):
                    self.assertEqual(why_changed(context(APPROVED_SET), current, report,
                                                 approved_families), expected)

    def test_an_old_manifest_is_compared_with_the_machines_installed_fonts(self) -> None:
        machine_then = [{"family": "Roboto", "faces": 12, "version": "3.008"},
                        {"family": "Liberation Serif", "faces": 4, "version": "2.1"}]
        latin = drawn("Roboto")
        cases: list[tuple[str, Any, str]] = [
            ("a family drawn that was updated is named",
             [{"family": "Roboto", "faces": 12, "version": "3.1"}, machine_then[1]],
             "the installed fonts differ from the approved pictures' (Roboto 3.008 -> 3.1)"),
            ("a font of the machine that the pictures do not draw: no reason",
             [machine_then[0], {"family": "Liberation Serif", "faces": 4, "version": "2.2"}], ""),
            ("the same fonts: no reason", machine_then, ""),
            ("fontconfig cannot list them: no reason", None, ""),
        ]
        for name, now, expected in cases:
            with self.subTest(name), mock.patch.object(baseline, "_fonts", return_value=now):
                self.assertEqual(why_changed(context(None, machine_then), APPROVED_SET, latin),
                                 expected)

    def test_a_manifest_listing_of_another_shape_is_passed_over(self) -> None:
        hindi = drawn("Noto Sans Devanagari")
        cases: list[tuple[str, Any]] = [
            ("faces that are not objects", ["Roboto", 3, None]),
            ("a face without a family", [{"style": "Regular", "version": "1.0"}]),
        ]
        for name, listing in cases:
            with self.subTest(name):
                # Every family drawn is then new to the approved set, and named so.
                self.assertEqual(why_changed(context(listing), APPROVED_SET, hindi),
                                 "the fonts they were drawn with differ: Noto Sans Devanagari "
                                 "here, not among the renderer's fonts when approved")


class DrawnFamiliesTest(unittest.TestCase):
    def test_the_families_of_a_picture_are_its_reports_and_those_recorded_when_approved(
            self) -> None:
        cases: list[tuple[str, Any, list[str] | None, set[str] | None]] = [
            ("the report's", drawn("Roboto", "Noto Color Emoji"), None,
             {"Roboto", "Noto Color Emoji"}),
            ("with those recorded when approved", drawn("Roboto"), ["Noto Sans Thai"],
             {"Roboto", "Noto Sans Thai"}),
            ("a picture drawn with no font", drawn(), None, set()),
            ("a report of a build that names no fonts", {"picture": "banner", "labels": []},
             ["Roboto"], None),
            ("not a report", [1, 2], None, None),
            ("no report", None, None, None),
        ]
        for name, report, recorded, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as out:
                os.makedirs(os.path.join(out, os.path.dirname(PICTURE)))
                if report is not None:
                    with open(os.path.join(out, PICTURE[:-len(".png")] + ".json"), "w",
                              encoding="utf-8") as f:
                        json.dump(report, f)
                entry: dict[str, Any] = {"file": PICTURE}
                if recorded is not None:
                    entry["fontFamilies"] = recorded
                approved = types.SimpleNamespace(payloads={FOLDER: {"pictures": [entry]}})
                run = {"folder": "iphone-15-light"}
                changed: list[tuple[Any, Any, Any]] = [(run, {"kind": "banner", "file": PICTURE}, {})]
                self.assertEqual(baseline._families_drawn(out, FOLDER, changed, approved),  # type: ignore[arg-type]
                                 expected)


if __name__ == "__main__":
    unittest.main()
