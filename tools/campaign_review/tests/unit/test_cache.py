"""The cache's keys: everything that decides a payload's pictures changes its key, and
nothing else does."""

import hashlib
import os
import tempfile
import unittest

from campaign_review import cache, network


class Fixed(cache.Fingerprint):
    """A fingerprint made elsewhere: only its digest is read."""

    def __init__(self, digest: str) -> None:
        self.digest = digest


class PackageFilesTest(unittest.TestCase):
    def test_every_module_of_the_package_is_listed_sorted_and_no_test(self) -> None:
        files = cache.package_files()
        here = os.path.dirname(os.path.abspath(cache.__file__))
        self.assertEqual(files, sorted(files))
        self.assertEqual({os.path.dirname(f) for f in files}, {here})
        names = {os.path.basename(f) for f in files}
        for module in ("__init__.py", "__main__.py", "cache.py", "findings.py", "page.py",
                       "loopback_server.py"):
            with self.subTest(module):
                self.assertIn(module, names)
        self.assertEqual(names, {n for n in os.listdir(here) if n.endswith(".py")})


class PayloadKeyTest(unittest.TestCase):
    def test_the_key_changes_with_each_input_and_only_with_them(self) -> None:
        base = ("a" * 64, b'{"aps": {}}', b"served\0x")
        key = cache.payload_key(Fixed(base[0]), base[1], base[2])
        cases = [
            ("another fingerprint", ("b" * 64, base[1], base[2])),
            ("another payload byte", (base[0], b'{"aps": {} }', base[2])),
            ("another attachment", (base[0], base[1], b"served\0y")),
            ("an attachment only the service program fetches", (base[0], base[1], None)),
            ("the payload's bytes moved into the attachment's", (base[0], b'{"aps": {}}s',
                                                                   b"erved\0x")),
        ]
        for label, (digest, data, attachment) in cases:
            with self.subTest(label):
                self.assertNotEqual(
                    cache.payload_key(Fixed(digest), data, attachment), key)
        self.assertEqual(cache.payload_key(Fixed(base[0]), base[1], base[2]), key)


class AttachmentPartTest(unittest.TestCase):
    def test_a_served_files_bytes_join_the_key_and_a_fetched_one_is_left_to_the_program(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "media"))
            with open(os.path.join(folder, "media", "a.jpg"), "wb") as f:
                f.write(b"JPEG")
            url_map = network.URLMap([])
            digest = hashlib.sha256(b"JPEG").digest()
            st = os.stat(os.path.join(folder, "media", "a.jpg"))
            # The file's size, time and inode, then its bytes.
            stamp = b"served\0%d\0%d\0%d\0" % (st.st_size, st.st_mtime_ns, st.st_ino)

            def payload(url: str) -> bytes:
                return ('{"ab": {"att": {"url": "%s", "type": "jpg"}}}' % url).encode()

            cases = [
                ("a {{PORT}} file", payload("http://127.0.0.1:{{PORT}}/media/a.jpg"),
                 stamp + digest),
                ("a {{PORT}} file that is not there",
                 payload("http://127.0.0.1:{{PORT}}/media/b.jpg"), b"not served"),
                ("a {{PORT}} path out of the folder",
                 payload("http://127.0.0.1:{{PORT}}/../../etc/passwd"), b"not served"),
                ("a {{PORT}} folder", payload("http://127.0.0.1:{{PORT}}/media/"), None),
                ("a server's URL", payload("https://cdn.example.com/a.jpg"), None),
                ("no attachment", b'{"aps": {}}', b"no attachment"),
                ("not JSON", b"{", b"not a payload"),
            ]
            for label, data, part in cases:
                with self.subTest(label):
                    self.assertEqual(cache.attachment_part(data, folder, url_map), part)


if __name__ == "__main__":
    unittest.main()
