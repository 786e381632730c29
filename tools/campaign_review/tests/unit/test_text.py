"""How the review shows text it did not write: nothing can end a line, forge one or
reorder what it shows, and a URL's password is never shown."""

import unittest

from campaign_review import text


class EscapedTest(unittest.TestCase):
    def test_every_unsafe_character_is_written_out(self) -> None:
        cases = [
            ("a line feed", "a\nb", "a\\nb"),
            ("a carriage return and a tab", "a\r\tb", "a\\r\\tb"),
            ("NUL", "a\0b", "a\\0b"),
            ("ESC and BEL of a terminal title", "\x1b]0;x\x07", "\\u{1B}]0;x\\u{07}"),
            ("DEL", "\x7f", "\\u{7F}"),
            ("a C1 control", "\x85", "\\u{85}"),
            ("the line and paragraph separators", "\u2028\u2029", "\\u{2028}\\u{2029}"),
            ("a right-to-left override", "abc\u202edef", "abc\\u{202E}def"),
            ("an isolate", "\u2066x\u2069", "\\u{2066}x\\u{2069}"),
            ("the Arabic letter mark", "\u061c", "\\u{61C}"),
            ("a file name's byte that is not UTF-8", b"caf\xe9".decode("utf-8", "surrogateescape"),
             "caf\\x{E9}"),
            ("a lone surrogate that no file name holds", "\ud800", "\\u{D800}"),
            ("bytes", b"a\nb", "a\\nb"),
            ("not a text", 42, "42"),
            ("a URL's password", "https://user:secret@cdn.example.com/a.jpg",
             "https://user:***@cdn.example.com/a.jpg"),
            ("a password holding @", "ftp://me:p@ss@host/x", "ftp://me:***@host/x"),
        ]
        for label, given, expected in cases:
            with self.subTest(label):
                self.assertEqual(text.escaped(given), expected)

    def test_text_that_is_safe_is_left_as_it_is(self) -> None:
        for given in ["Herbst-Sale 🍂", "秋のセール", "مرحبا", "שלום", "a \"quoted\" \\ text",
                      "https://cdn.example.com/a.jpg", "user@example.com"]:
            with self.subTest(given):
                self.assertEqual(text.escaped(given), given)


class QuotedTest(unittest.TestCase):
    def test_a_quoted_token_cannot_end_early(self) -> None:
        cases = [
            ("plain", "Sale", '"Sale"'),
            ("a double quote", 'say "hi"', '"say \\"hi\\""'),
            ("a backslash", "a\\b", '"a\\\\b"'),
            ("a line feed", "a\nb", '"a\\nb"'),
            ("a password", "http://u:p@h/", '"http://u:***@h/"'),
        ]
        for label, given, expected in cases:
            with self.subTest(label):
                self.assertEqual(text.quoted(given), expected)

    def test_file_names_are_escaped_whether_str_or_bytes(self) -> None:
        cases: list[tuple[str | bytes, str]] = [
            (b"a\nb.json", "a\\nb.json"), ("a\u202eb.json", "a\\u{202E}b.json"),
            (b"\xff.json", "\\x{FF}.json")]
        for given, expected in cases:
            with self.subTest(repr(given)):
                self.assertEqual(text.file_name(given), expected)


if __name__ == "__main__":
    unittest.main()
