"""A payload's records are kept within their bounds, so that one oversized payload cannot
fill the disk or the page."""

import json
import os
import tempfile
import unittest

from campaign_review import records


class BoundedTest(unittest.TestCase):
    def test_strings_and_lists_are_cut_at_their_bound_and_nothing_below_it(self) -> None:
        limit, items = records.STRING_LIMIT, records.LIST_LIMIT
        cases = [
            ("a short text", "abc", "abc", False),
            ("a text at the bound", "x" * limit, "x" * limit, False),
            ("a text one over", "x" * (limit + 1), "x" * limit + "… (1 more characters)", True),
            ("a list at the bound", list(range(items)), list(range(items)), False),
            ("a list one over", list(range(items + 1)), list(range(items)), True),
            ("a text deep inside", {"a": [{"b": "y" * (limit + 5)}]},
             {"a": [{"b": "y" * limit + "… (5 more characters)"}]}, True),
            ("numbers, booleans and null", {"n": 1, "t": True, "z": None},
             {"n": 1, "t": True, "z": None}, False),
        ]
        for label, given, expected, cut in cases:
            with self.subTest(label):
                self.assertEqual(records.bounded(given), (expected, cut))


class BoundFolderTest(unittest.TestCase):
    def test_only_record_files_over_the_bound_are_cut(self) -> None:
        limit = records.FILE_LIMIT
        big_json = json.dumps({"states": ["s" * (records.STRING_LIMIT + 1)] * 80})
        assert len(big_json) > limit
        with tempfile.TemporaryDirectory() as folder:
            files = {
                "content-result.json": big_json,
                "small.json": '{"a": 1}',
                "service.stdout.txt": "line\n" * (limit // 4),
                "payload.json": "p" * (limit + 10),
                os.path.join("downloads", "a.jpg"): "j" * (limit + 10),
                os.path.join("iphone-15-light", "banner.png"): "b" * (limit + 10),
            }
            for name, content in files.items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(content)
            records.bound_folder(folder)

            def read(name: str) -> str:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    return f.read()

            with self.subTest("an oversized JSON record is kept bounded, and says so"):
                document = json.loads(read("content-result.json"))
                self.assertIn(records.CUT_NOTE, document)
                self.assertTrue(all(len(s) < records.STRING_LIMIT + 40 for s in document["states"]))
            with self.subTest("an oversized text keeps its head and a note"):
                cut = read("service.stdout.txt")
                self.assertTrue(cut.startswith("line\nline\n"))
                self.assertIn(f"[the review keeps the first {limit} of", cut)
                self.assertLess(len(cut), limit + 100)
            for name in ("small.json", "payload.json", os.path.join("downloads", "a.jpg"),
                         os.path.join("iphone-15-light", "banner.png")):
                with self.subTest(f"{name} is kept whole"):
                    self.assertEqual(read(name), files[name])
            self.assertEqual([n for n in os.listdir(folder) if n.endswith(".part")], [])


class FindingTest(unittest.TestCase):
    def test_a_finding_is_read_back_as_written_and_anything_else_refused(self) -> None:
        screens = [{"device": "iphone-15", "appearance": "dark"}]
        for finding in [records.Finding("error", "category", "m"),
                        records.Finding("info", "x", "m \\u{1B}", screens)]:
            with self.subTest(finding):
                self.assertEqual(records.Finding.from_json(finding.to_json()), finding)
        good = records.Finding("warning", "no-title", "m").to_json()
        cases = [("not an object", ["warning"]),
                 ("an unknown severity", dict(good, severity="fatal")),
                 ("a code that is a number", dict(good, code=1)),
                 ("no message", {**good, "message": None}),
                 ("devices that are a text", dict(good, devices="iphone-15")),
                 ("a screen without its appearance", dict(good, devices=[{"device": "iphone-15"}]))]
        for label, value in cases:
            with self.subTest(label):
                with self.assertRaises(ValueError):
                    records.Finding.from_json(value)


class ReviewRecordTest(unittest.TestCase):
    def run_record(self) -> records.Run:
        return records.Run("iPhone 15", "iphone-15", "dark", 0, 1, {"states": []}, ["said"], {},
                           [{"kind": "banner", "file": "sale/iphone-15-dark/banner.png",
                             "width": 1179, "height": 300, "scale": 3}])

    def test_a_record_is_read_back_as_written(self) -> None:
        run = self.run_record()
        self.assertEqual(run.to_json()["folder"], "iphone-15-dark")
        self.assertEqual(records.Run.from_json(run.to_json(), "sale"), run)
        review = records.Review("sale.json", "/c/sale.json", "sale", payload_bytes=12,
                                runs=[run.to_json()], trace=["a line"],
                                findings=[records.Finding("info", "category", "m").to_json()])
        self.assertEqual(records.Review.from_json(review.to_json()), review)
        # Every record has every field, whichever way it was made.
        self.assertEqual(set(records.Review("a", "a", "a").to_json()), set(review.to_json()))

    def test_a_record_not_of_the_reviews_form_is_refused(self) -> None:
        good = records.Review("sale.json", "/c/sale.json", "sale",
                              runs=[self.run_record().to_json()]).to_json()
        run = good["runs"][0]
        cases = [
            ("its folder a path", dict(good, folder="../elsewhere")),
            ("a raw escape in its name", dict(good, name="\x1b]0;x\x07")),
            ("a finding of an unknown severity",
             dict(good, findings=[{"severity": "fatal", "code": "x", "message": "m",
                                   "devices": "all"}])),
            ("a picture outside its screen's folder",
             dict(good, runs=[dict(run, pictures=[dict(run["pictures"][0],
                                                       file="../outside/evil.png")])])),
            ("a status that is a text", dict(good, runs=[dict(run, bannerStatus="0")])),
        ]
        for label, value in cases:
            with self.subTest(label):
                with self.assertRaises(records.RecordError):
                    records.Review.from_json(value)


class ReadLinesTest(unittest.TestCase):
    def test_a_programs_lines_are_escaped_and_a_missing_file_is_none(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "err.txt")
            with open(path, "wb") as f:
                f.write(b"one \x1b[31mred\n\xff two\n")
            self.assertEqual(records.read_lines(path), ["one \\u{1B}[31mred", "\ufffd two"])
            self.assertEqual(records.read_lines(os.path.join(folder, "none.txt")), [])
            self.assertIsNone(records.read_json(os.path.join(folder, "none.json")))
            self.assertIsNone(records.read_json(path))


if __name__ == "__main__":
    unittest.main()
