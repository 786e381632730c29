"""The campaign review's trust boundaries, run as a person runs scripts/preview: what it
reads (FIFOs, devices, links out of the folder given, file names that are not UTF-8 or hold
line breaks and bidirectional controls), where it writes (one review at a time in an
output folder that holds only a review's folders, never reviewed itself), what it shows (no
URL password) and what its service program may reach (no private address but its own
server's; --map-url folders), and the service program's own network options that the
review relies on, with a loopback server of the test's."""

from __future__ import annotations

import json
import os
import threading
import unittest
from typing import Any

from campaign_review.tests.e2e import harness
from campaign_review.tests.e2e.harness import (GOOD_PAYLOAD, Answer, attachment_payload,
                                               messages_of, read_json, read_text)


def payload_named(summary: dict[str, Any], name: str) -> dict[str, Any] | None:
    return next((p for p in summary["payloads"] if p["name"] == name), None)


def files_below(folder: str) -> list[tuple[str, bytes]]:
    found = []
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    found.append((path, f.read()))
    return found


class IntakeTest(harness.Workspace):
    def test_hostile_files_are_refused_or_left_out_and_the_review_goes_on(self) -> None:
        """A folder of hostile files: each is reviewed, refused with its reason or left out
        with a note, and the review goes on, writes its three documents whole and prints
        one line per payload."""
        self.write("in/good.json", GOOD_PAYLOAD)
        os.mkfifo(self.path("in/fifo.json"), 0o600)
        os.symlink("/dev/zero", self.path("in/zero.json"))
        secret = self.write("secret.txt", '{"aps":{"alert":"SECRET-OF-THE-HOST"}}')
        os.symlink(secret, self.path("in/passwd.json"))
        self.write("in/data/kept.txt", GOOD_PAYLOAD)
        os.symlink("data/kept.txt", self.path("in/inside.json"))
        # Over the review's bound (16 times the APNs size): refused after one byte past it.
        self.sparse("in/huge.json", b"{", 1 << 20)
        # Not UTF-8, a line feed and a right-to-left override: an attempt at a forged line.
        hostile = os.fsdecode(b"in/bad\xff\n\xe2\x80\xaegnp.json")
        self.write(hostile, GOOD_PAYLOAD)
        # Named on the command line, a link is followed wherever it leads; it must be a file.
        os.symlink("/dev/zero", self.path("devzero.json"))

        out = self.path("review")
        run = self.preview(["--out", out, "in", "devzero.json"], bounded=True)
        self.assertEqual(run.status, 1, run.out + run.err)  # the unreadable ones are errors
        self.assertNotIn("Traceback", run.err)
        summary = read_json(os.path.join(out, "summary.json"))
        shown_hostile = "in/bad\\x{FF}\\n\\u{202E}gnp.json"
        self.assertEqual({p["name"] for p in summary["payloads"]},
                         {"in/good.json", "in/fifo.json", "in/inside.json", "in/huge.json",
                          shown_hostile, "devzero.json"}, run.out + run.err)
        cases = [
            ("in/good.json", None),
            ("in/inside.json", None),
            ("in/fifo.json", "in/fifo.json: cannot be read: it is a FIFO, not a regular file"),
            ("devzero.json",
             "devzero.json: cannot be read: it is a character device, not a regular file"),
            ("in/huge.json", "in/huge.json: cannot be read: it is larger than 65536 bytes"),
        ]
        for name, says in cases:
            with self.subTest(name):
                payload = payload_named(summary, name)
                assert payload is not None
                if says is None:
                    self.assertEqual(payload["errors"], 0, messages_of(payload))
                else:
                    self.assertIn("payload-unreadable: " + says, messages_of(payload))
                    self.assertIn("error: " + says, run.out)
        # Links out of the folder given are left out, with a note, and nothing of them is read.
        self.assertIn(f"in/passwd.json: skipped: it is a link to {secret}, outside in", run.err)
        self.assertIn("in/zero.json: skipped: it is a link to /dev/zero, outside in", run.err)
        self.assertEqual(len(summary["skipped"]), 2)
        for path, data in files_below(out):
            with self.subTest(path):
                self.assertNotIn(b"SECRET-OF-THE-HOST", data)
                # The hostile name is shown escaped in every document: no raw line break,
                # override or invalid byte of it, and no control character that XML refuses.
                self.assertNotIn(b"\xe2\x80\xae", data)
                self.assertNotIn(b"bad\xff", data)
                if path.endswith((".xml", ".html")):
                    self.assertEqual([c for c in data if c < 0x20 and c not in b"\n\t\r"], [])
        # junit.xml names a payload below the folder given.
        self.assertIn(f'name="{shown_hostile[len("in/"):]}"',
                      read_text(os.path.join(out, "junit.xml")))
        self.assertIn(shown_hostile, read_text(os.path.join(out, "index.html")))
        self.assertFalse(os.path.exists(os.path.join(out, "summary.json.part")))
        # On the terminal too: one line for the payload, none forged after its line feed.
        self.assertIn(shown_hostile + ': title "T"', run.out)
        self.assertNotIn("\ngnp.json", run.out)
        self.assertNotIn("\u202e", run.out + run.err)

    def test_a_second_review_into_a_folder_in_use_refuses_with_73(self) -> None:
        """One review at a time in a folder: the second refuses with 73 while the first
        writes, and the first one's review is whole. The first review holds its download
        until the second has ended, so the two certainly overlap."""
        arrived, released = threading.Event(), threading.Event()

        def held() -> Answer:
            arrived.set()
            released.wait(120)
            return 404, {}, b""

        server = harness.Server({"/held.jpg": held})
        self.addCleanup(server.close)
        self.addCleanup(released.set)
        first = self.write("first.json", attachment_payload(server.url("/held.jpg")))
        second = self.write("second.json", GOOD_PAYLOAD)
        out = self.path("review")
        runs: dict[str, harness.Run] = {}
        thread = threading.Thread(target=lambda: runs.setdefault("first", self.preview(
            ["--allow-private-addresses", "--out", out, first], bounded=True)))
        thread.start()
        self.assertTrue(arrived.wait(60))
        second_run = self.preview(["--out", out, second], bounded=True)
        released.set()
        thread.join()
        self.assertEqual(second_run.status, 73, second_run.out + second_run.err)
        self.assertIn(": the folder is in use: another review is writing into it", second_run.err)
        first_run = runs["first"]
        self.assertEqual(first_run.status, 1, first_run.out + first_run.err)  # a 404
        summary = read_json(os.path.join(out, "summary.json"))
        self.assertEqual([p["name"] for p in summary["payloads"]], [first])
        self.assertFalse(os.path.exists(os.path.join(out, "second")))

    def test_the_output_folder_holds_only_this_review_and_is_never_reviewed(self) -> None:
        """An --out inside the folder under review is not reviewed the second time round;
        a folder reused as --out keeps only this review; what no review wrote there is
        refused (73), not deleted."""
        self.write("in/a.json", GOOD_PAYLOAD)
        self.write("in/b.json", GOOD_PAYLOAD)
        out = self.path("in/review")
        for round in range(2):
            with self.subTest(round=round):
                run = self.preview(["--out", out, "in"], bounded=True)
                self.assertEqual(run.status, 0, run.out + run.err)
                self.assertEqual(len(read_json(os.path.join(out, "summary.json"))["payloads"]),
                                 2, run.out)
        # Another review into the same folder: the earlier one's folders go.
        only = self.preview(["--out", out, "in/b.json"], bounded=True)
        self.assertEqual(only.status, 0, only.out + only.err)
        self.assertFalse(os.path.exists(os.path.join(out, "a")))
        self.assertTrue(os.path.exists(os.path.join(out, "b", "payload.json")))

        # A folder holding files of the writer's own.
        mine = self.write("mine/notes.txt", "my notes")
        self.mkdir("mine/drafts")
        refused = self.preview(["--out", self.path("mine"), "in/a.json"], bounded=True)
        self.assertEqual(refused.status, 73, refused.out + refused.err)
        self.assertIn("mine: holds drafts, notes.txt, which no review marked as its own",
                      refused.err)
        self.assertEqual(read_text(mine), "my notes")
        self.assertTrue(os.path.isdir(self.path("mine/drafts")))
        self.assertEqual(sorted(os.listdir(self.path("mine"))), ["drafts", "notes.txt"])

    def test_an_attachment_urls_password_is_masked_in_all_the_review_shows(self) -> None:
        payload = self.write("secret.json", attachment_payload(
            "http://campaign:hunter2pw@127.0.0.1:{{PORT}}/none.jpg"))
        out = self.path("review")
        run = self.preview(["--out", out, payload], bounded=True)
        self.assertEqual(run.status, 1, run.out + run.err)
        self.assertIn("http://campaign:***@127.0.0.1:", run.out)
        self.assertNotIn("hunter2pw", run.out + run.err)
        for document in ("index.html", "summary.json", "junit.xml"):
            with self.subTest(document):
                text = read_text(os.path.join(out, document))
                self.assertNotIn("hunter2pw", text)
                self.assertIn("campaign:***@", text)
        # The payload as delivered keeps its bytes.
        self.assertIn("campaign:hunter2pw@", read_text(os.path.join(out, "secret", "payload.json")))


PAGE = b"<html><body>CREDENTIALS-OF-THE-HOST</body></html>\n"


class NetworkTest(harness.Workspace):
    """A test server of the machine the review runs on, with a page that must not end up in
    a review, and a picture; and another server a redirect leads to."""

    def setUp(self) -> None:
        super().setUp()
        with open(harness.SUNFLOWER, "rb") as f:
            self.picture = f.read()

        def picture() -> Answer:
            return 200, {"Content-Type": "image/jpeg"}, self.picture

        self.other = harness.Server({"/sunflower.jpg": picture})
        self.addCleanup(self.other.close)
        self.server = harness.Server({
            "/admin/token.jpg": lambda: (200, {"Content-Type": "text/html"}, PAGE),
            "/media/sunflower.jpg": picture,
            # Resolved against the URL as written (https://media.campaign.invalid/c/relative),
            # not against the map's replacement, this leads to the picture.
            "/media/relative": lambda: (302, {"Location": "/c/sunflower.jpg"}, b""),
            "/elsewhere": lambda: (302, {"Location": self.other.url("/sunflower.jpg")}, b""),
        })
        self.addCleanup(self.server.close)

    def requests(self) -> int:
        return self.server.requests + self.other.requests

    def test_the_service_program_refuses_private_addresses_where_it_connects(self) -> None:
        """The service program's own options, which the review gives it: every connection's
        address is checked, after the name lookup and on redirects; a map serves a prefix
        from elsewhere while the record names the URL as written."""
        allow = f"127.0.0.1:{self.server.port}"
        refusal = "is a private address, and this run refuses private addresses."
        sunflower = self.server.url("/media/sunflower.jpg")
        cases: list[tuple[str, str, list[str], str | None, str | None]] = [
            ("a loopback address", sunflower, ["--refuse-private-addresses"],
             "127.0.0.1 is a private address", None),
            ("a name that resolves to loopback",
             self.server.url("/media/sunflower.jpg", host="localhost"),
             ["--refuse-private-addresses"], refusal, None),
            ("an allowed address and port", sunflower,
             ["--refuse-private-addresses", "--allow-address", allow], None, None),
            ("a redirect from an allowed address to another port", self.server.url("/elsewhere"),
             ["--refuse-private-addresses", "--allow-address", allow], refusal, None),
            ("without the option, as on the device", sunflower, [], None, None),
            ("a mapped prefix, a relative redirect below it",
             "https://media.campaign.invalid/c/relative",
             ["--refuse-private-addresses", "--allow-address", allow, "--map-url",
              "https://media.campaign.invalid/c/", self.server.url("/media/")],
             None, "https://media.campaign.invalid/c/relative"),
        ]
        for n, (label, url, options, error, recorded) in enumerate(cases):
            with self.subTest(label):
                payload = self.write(f"p{n}.json", attachment_payload(url))
                result = self.path(f"r{n}.json")
                # The downloads go to a folder of the test's, as the review's do.
                downloads = self.mkdir(f"downloads-{n}")
                before = self.requests()
                run = self.program(harness.SERVICE, ["--notification", payload, "--result",
                                                     result, "--tmp-dir", downloads] + options)
                self.assertEqual(run.status, 0, run.err)
                record = read_json(result)
                transfer = record["transfers"][0]
                attachments = record["displayed"]["attachments"]
                if error is None:
                    self.assertIsNone(transfer["error"], json.dumps(transfer))
                    self.assertEqual(len(attachments), 1)
                else:
                    self.assertEqual(transfer["error"]["code"], -1004)
                    self.assertIn(error, transfer["error"]["description"])
                    self.assertEqual(attachments, [])
                    # Refused before the connection: no refused server was asked for it.
                    self.assertEqual(self.requests(), before)
                if recorded is not None:
                    self.assertEqual(transfer["url"], recorded)
        # Nothing of the runs outside the test's own folders.
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_review_reaches_a_private_address_only_when_allowed_and_keeps_no_unattached_download(
            self) -> None:
        payload = self.write("local.json", attachment_payload(self.server.url("/admin/token.jpg")))
        out = self.path("review")
        refused = self.preview(["--out", out, payload], bounded=True)
        self.assertEqual(refused.status, 1, refused.out + refused.err)
        self.assertEqual(self.requests(), 0)
        said = messages_of(read_json(os.path.join(out, "summary.json"))["payloads"][0])
        self.assertIn("127.0.0.1 is a private address", said)
        self.assertIn("run it with --allow-private-addresses", said)

        allowed = self.preview(["--allow-private-addresses", "--out", out, payload], bounded=True)
        self.assertEqual(allowed.status, 1, allowed.out + allowed.err)  # a page is no picture
        self.assertEqual(self.requests(), 1)
        said = messages_of(read_json(os.path.join(out, "summary.json"))["payloads"][0])
        # What it was is in the finding; the page itself is nowhere in the review.
        self.assertIn(f"not kept in the review: text/html, {len(PAGE)} bytes, beginning "
                      "3c 68 74 6d 6c 3e", said)
        for path, data in files_below(out):
            with self.subTest(path):
                self.assertNotIn(b"CREDENTIALS-OF-THE-HOST", data)

    def test_a_map_serves_a_cdns_urls_from_a_folder_and_the_review_names_the_cdn(self) -> None:
        self.write("media/sunflower.jpg", self.picture)
        url = "https://media.campaign.invalid/spring/sunflower.jpg"
        payload = self.write("cdn.json", attachment_payload(url))
        out = self.path("review")
        unmapped = self.preview(["--out", out, payload], bounded=True)
        self.assertEqual(unmapped.status, 1, unmapped.out + unmapped.err)
        self.assertIn("without a network, serve the files from a folder: --map-url "
                      "https://media.campaign.invalid/=DIR",
                      messages_of(read_json(os.path.join(out, "summary.json"))["payloads"][0]))

        mapped = self.preview(["--out", out, "--map-url",
                               "https://media.campaign.invalid/spring/=media", payload],
                              bounded=True)
        self.assertEqual(mapped.status, 0, mapped.out + mapped.err)
        summary = read_json(os.path.join(out, "summary.json"))
        self.assertEqual(len(summary["payloads"][0]["shows"]["attachments"]), 1)
        record = read_json(os.path.join(out, "cdn", "service-result.json"))
        self.assertEqual(record["transfers"][0]["url"], url)
        self.assertIn(url, read_text(os.path.join(out, "cdn", "payload.json")))  # as written
        self.assertIn("Attachment URL string is " + url, mapped.out)

        for args, says in [(["--map-url", "media", payload], "expected PREFIX=DIR"),
                           (["--map-url", "ftp://x/=media", payload],
                            "an http or https URL with a host"),
                           (["--map-url", "https://x/=none", payload], "none is not a folder")]:
            with self.subTest(args[1]):
                run = self.preview(args, bounded=True)
                self.assertEqual(run.status, 64, run.err)
                self.assertIn(says, run.err)


if __name__ == "__main__":
    unittest.main()
