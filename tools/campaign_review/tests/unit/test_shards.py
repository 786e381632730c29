"""Shards: the K/N argument, the part each shard takes, and the checks that the shards
given to --merge are one whole campaign."""

import argparse
import json
import os
import tempfile
import unittest
from typing import Any

from campaign_review import shards


class Named:
    def __init__(self, name: str) -> None:
        self.name = name


class ShardArgumentTest(unittest.TestCase):
    def test_k_of_n_is_read_and_anything_else_refused(self) -> None:
        for text, expected in [("1/1", (1, 1)), ("2/4", (2, 4)), ("10/12", (10, 12))]:
            with self.subTest(text):
                self.assertEqual(shards.shard_argument(text), expected)
        for text in ["0/2", "3/2", "1/0", "a/b", "1/", "/2", "01/2", "1/2/3", " 1/2", ""]:
            with self.subTest(text):
                with self.assertRaises(argparse.ArgumentTypeError):
                    shards.shard_argument(text)


class ShardPartTest(unittest.TestCase):
    def test_the_parts_cover_the_campaign_once_by_sorted_name_and_differ_by_one_at_most(self) -> None:
        for count in (0, 1, 5, 7, 12):
            for n in (1, 2, 3, 5):
                with self.subTest(count=count, n=n):
                    payloads = [Named(f"p{(i * 7) % (count or 1):02d}-{i}") for i in range(count)]
                    parts: list[list[int]] = [shards.shard_part(payloads, k, n) for k in range(1, n + 1)]
                    self.assertEqual(sorted(i for part in parts for i in part), list(range(count)))
                    sizes = [len(part) for part in parts]
                    self.assertLessEqual(max(sizes) - min(sizes), 1)

                    def name(i: int) -> str:
                        return payloads[i].name

                    by_name = [i for part in parts for i in sorted(part, key=name)]
                    self.assertEqual(by_name, sorted(range(count), key=name))
                    for part in parts:
                        self.assertEqual(part, sorted(part))


class MergeChecksTest(unittest.TestCase):
    def write_shard(self, top: str, name: str, record: Any,
                    summary: Any = None) -> str:
        folder = os.path.join(top, name)
        os.makedirs(folder)
        if record is not None:
            with open(os.path.join(folder, shards.SHARD_FILE), "w", encoding="utf-8") as f:
                f.write(record if isinstance(record, str) else json.dumps(record))
        with open(os.path.join(folder, "summary.json"), "w", encoding="utf-8") as f:
            json.dump(summary or {"devices": [{"name": "iPhone 15", "slug": "iphone-15"}],
                                  "appearances": ["light"],
                                  "strict": False, "payloads": []}, f)
        return folder

    def record(self, k: int, of: int = 2, payloads: int = 2) -> dict[str, Any]:
        return {"format": shards.FORMAT, "shard": k, "of": of, "payloads": payloads,
                "campaign": "c" * 64, "folders": [f"p{k}"], "positions": [k - 1], "started": 1.0}

    def test_shards_that_are_not_one_whole_are_refused_with_the_reason(self) -> None:
        cases: list[tuple[str, list[tuple[str, Any]], str]] = [
            ("a shard missing", [("a", self.record(1))], "shard(s) 2 of 2 are missing"),
            ("a shard twice", [("a", self.record(1)), ("b", self.record(1))], "is given twice"),
            ("shards of other sizes", [("a", self.record(1)), ("b", self.record(2, of=3))],
             "is a shard of another review than"),
            ("another campaign size",
             [("a", self.record(1)), ("b", self.record(2, payloads=5))], "its payloads is 5"),
            ("no shard record", [("a", self.record(1)), ("b", None)],
             "the shard record (made by scripts/preview --shard K/N) cannot be read"),
            ("a record that is not JSON", [("a", self.record(1)), ("b", "{not json")],
             "is not valid JSON"),
            ("a record of another format", [("a", self.record(1)), ("b", {"format": "x"})],
             "not a shard record of this review"),
        ]
        for label, given, says in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as top:
                dirs = [self.write_shard(top, name, record) for name, record in given]
                with self.assertRaises(shards.MergeError) as raised:
                    shards.merge(os.path.join(top, "out"), dirs)
                self.assertIn(says, str(raised.exception))
                self.assertFalse(os.path.exists(os.path.join(top, "out")))

    def test_shards_reviewed_with_other_options_are_refused(self) -> None:
        se = {"name": "iPhone SE (3rd generation)", "slug": "iphone-se-3"}
        for field, value in [("devices", [se]), ("appearances", ["dark"]),
                             ("strict", True)]:
            with self.subTest(field), tempfile.TemporaryDirectory() as top:
                other = {"devices": [{"name": "iPhone 15", "slug": "iphone-15"}],
                         "appearances": ["light"], "strict": False,
                         "payloads": []}
                other[field] = value
                dirs = [self.write_shard(top, "a", self.record(1)),
                        self.write_shard(top, "b", self.record(2), other)]
                with self.assertRaises(shards.MergeError) as raised:
                    shards.merge(os.path.join(top, "out"), dirs)
                self.assertIn(f"was reviewed with other {field}", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
