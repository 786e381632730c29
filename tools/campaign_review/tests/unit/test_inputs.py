"""The intake: what a payload file delivers, which files are read, and the folder names."""

import json
import os
import tempfile
import unittest

from campaign_review import inputs


class DeliveredBytesTest(unittest.TestCase):
    def test_only_an_apns_files_simulator_key_is_taken_out(self) -> None:
        apns = json.dumps({"Simulator Target Bundle": "com.example", "aps": {"alert": "Hi"}}).encode()
        cases = [
            ("a .json file is delivered as written", "p.json", apns, apns, None),
            ("an .apns file without the key", "p.apns", b'{"aps": {}}', b'{"aps": {}}', None),
            ("an .apns file that is not JSON", "p.apns", b"{x", b"{x", None),
            ("an .apns file with the key", "p.apns", apns, b'{"aps":{"alert":"Hi"}}',
             'the "Simulator Target Bundle" key of the .apns file is left out'),
        ]
        for label, path, raw, data, note in cases:
            with self.subTest(label):
                self.assertEqual(inputs.delivered_bytes(path, raw), (data, note))


class ReadPayloadFileTest(unittest.TestCase):
    def test_only_a_regular_file_within_the_bound_is_read(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            def path(name: str) -> str:
                return os.path.join(folder, name)

            with open(path("ok.json"), "wb") as f:
                f.write(b'{"aps": {}}')
            with open(path("at-bound.json"), "wb") as f:
                f.truncate(inputs.MAX_PAYLOAD_BYTES)
            with open(path("over.json"), "wb") as f:
                f.truncate(inputs.MAX_PAYLOAD_BYTES + 1)
            os.mkfifo(path("fifo.json"))
            os.mkdir(path("dir.json"))
            cases = [
                ("ok.json", b'{"aps": {}}', None),
                ("at-bound.json", b"\0" * inputs.MAX_PAYLOAD_BYTES, None),
                ("over.json", None, f"cannot be read: it is larger than {inputs.MAX_PAYLOAD_BYTES} "
                                    "bytes (the review's limit, 16 times the APNs size)"),
                ("fifo.json", None, "cannot be read: it is a FIFO, not a regular file"),
                ("dir.json", None, "cannot be read: it is a directory, not a regular file"),
                ("none.json", None, "cannot be read: No such file or directory"),
            ]
            for name, data, why in cases:
                with self.subTest(name):
                    self.assertEqual(inputs.read_payload_file(path(name)), (data, why))
            with self.subTest("a device"):
                self.assertEqual(inputs.read_payload_file("/dev/zero"),
                                 (None, "cannot be read: it is a character device, not a regular file"))


class CollectTest(unittest.TestCase):
    def test_a_folder_gives_its_payloads_and_leaves_out_links_out_and_reviews(self) -> None:
        with tempfile.TemporaryDirectory() as top:
            campaign = os.path.join(top, "campaign")
            os.makedirs(os.path.join(campaign, "sub"))
            os.makedirs(os.path.join(campaign, "old-review"))
            for name in ("b.json", "a.apns", "sub/c.json", "notes.txt", "old-review/r.json"):
                with open(os.path.join(campaign, name), "w") as f:
                    f.write("{}")
            with open(os.path.join(campaign, "old-review", inputs.REVIEW_MARKERS[0]), "w"):
                pass
            with open(os.path.join(top, "secret.json"), "w") as f:
                f.write("SECRET")
            os.symlink(os.path.join(top, "secret.json"), os.path.join(campaign, "out.json"))
            os.symlink("b.json", os.path.join(campaign, "again.json"))
            notes: list[str] = []
            payloads = inputs.collect([campaign], notes=notes)
            names = [os.path.relpath(p.name, campaign) for p in payloads]
            # A folder's own files first, in byte order; a link inside is the file it leads
            # to, reviewed once under the first name.
            self.assertEqual(names, ["a.apns", "again.json", "sub/c.json"])
            self.assertTrue(any("out.json: skipped: it is a link to" in n for n in notes), notes)
            self.assertTrue(any("old-review: skipped: it is a review's output folder" in n
                                for n in notes), notes)
            self.assertTrue(all(b"SECRET" not in p.data for p in payloads))

    def test_arguments_that_name_nothing_are_input_errors(self) -> None:
        with tempfile.TemporaryDirectory() as top:
            os.mkdir(os.path.join(top, "empty"))
            os.symlink(os.path.join(top, "gone"), os.path.join(top, "dangling.json"))
            cases = [("none.json", "no such file or folder"),
                     ("empty", "holds no *.json or *.apns payload"),
                     ("dangling.json", "is a link to nothing")]
            for name, says in cases:
                with self.subTest(name):
                    with self.assertRaises(inputs.InputError) as raised:
                        inputs.collect([os.path.join(top, name)])
                    self.assertIn(says, str(raised.exception))


class RelativeNameTest(unittest.TestCase):
    def test_reports_name_a_payload_below_what_was_given_whatever_its_form(self) -> None:
        with tempfile.TemporaryDirectory() as top:
            campaign = os.path.join(top, "builds", "x", "campaign")
            os.makedirs(os.path.join(campaign, "de"))
            for name in ("a.json", os.path.join("de", "b.json")):
                with open(os.path.join(campaign, name), "w") as f:
                    f.write("{}")
            here = os.getcwd()
            os.chdir(os.path.join(top, "builds"))
            try:
                cases = [
                    ("an absolute folder", [campaign], ["a.json", "de/b.json"]),
                    ("a relative folder", ["x/campaign"], ["a.json", "de/b.json"]),
                    ("a folder with a trailing slash", ["x/campaign/"], ["a.json", "de/b.json"]),
                    ("an absolute file", [os.path.join(campaign, "de", "b.json")], ["b.json"]),
                    ("a file here", ["x/campaign/a.json"], ["a.json"]),
                ]
                for what, arguments, names in cases:
                    with self.subTest(what):
                        self.assertEqual([p.relative for p in inputs.collect(arguments)], names)
            finally:
                os.chdir(here)


class FolderNamesTest(unittest.TestCase):
    class Named:
        def __init__(self, name: str) -> None:
            self.name = name

    def test_names_are_plain_unique_and_none_of_the_reviews_own(self) -> None:
        cases: list[tuple[list[str], list[str], list[str]]] = [
            (["a.json", "b.apns"], [], ["a", "b"]),
            (["x/a.json", "y/a.json"], [], ["x-a", "y-a"]),
            (["index.html.json"], ["index.html"], ["index.html-2"]),
            (["-.json", "_-.json", "a b\n.json"], [], ["payload", "_", "a-b"]),
            (["-.json", "x/-.json"], [], ["payload", "x"]),
            (["sale.json", "sale.apns"], [], ["sale", "sale-2"]),
        ]
        for names, taken, expected in cases:
            with self.subTest(names):
                payloads = [self.Named(n) for n in names]
                self.assertEqual(inputs.folder_names(payloads, taken=taken), expected)


if __name__ == "__main__":
    unittest.main()
