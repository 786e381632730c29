"""How the review shows text that it did not write (payload texts, file names, URLs, the
programs' messages): as the service program's trace shows payload text, so that nothing
a campaign or a file name holds can end a line, start a forged one or reorder what a line
shows, on the terminal or in index.html, summary.json and junit.xml.

  escaped(text)   the control characters U+0000 to U+001F and U+007F as \\n, \\r, \\t, \\0
                  or \\u{XX}; the C1 controls U+0080 to U+009F, U+2028, U+2029 and the
                  bidirectional formatting characters as \\u{XXXX}; a byte that is not
                  UTF-8 (a file name's, which Python holds as a lone surrogate) as
                  \\x{XX}; U+FFFE and U+FFFF, which XML 1.0 does not allow (junit.xml
                  would not parse), as \\u{FFFE} and \\u{FFFF}; the password of
                  scheme://user:password@... as ***. Nothing
                  else is changed.
  quoted(text)    the same within double quotes, with a backslash before " and \\, as the
                  trace's Optional rendering.
  file_name(p)    a path as the review shows it (escaped).
  masked(text)    only the passwords masked.
"""

from __future__ import annotations

import os
import re
from typing import Any

_SHORT = {0x00: "\\0", 0x09: "\\t", 0x0A: "\\n", 0x0D: "\\r"}
# The lone surrogates U+DC80 to U+DCFF are how os.fsdecode keeps a file name's bytes that
# are not UTF-8 (surrogateescape); any other surrogate is no character either.
_SURROGATES = range(0xD800, 0xE000)

# What can end a line or reorder what it shows: the C0 controls, DEL, the C1 controls, the
# line and paragraph separators, the bidirectional marks and formatting characters, and
# the surrogates.
_UNSAFE = re.compile("[\x00-\x1f\x7f\x80-\x9f\u2028\u2029\u061c\u200e\u200f\u202a-\u202e"
                     "\u2066-\u2069\ud800-\udfff\ufffe\uffff]")
_UNSAFE_OR_QUOTE = re.compile(_UNSAFE.pattern[:-1] + '"\\\\]')
# scheme://user:password@host: the password is what lies between the first colon of the
# authority and its last @ (a password may itself hold @ when written unescaped).
_PASSWORD = re.compile(r"([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@:\s]*:)[^/?#\s]*@")


def _replacement(match: re.Match[str]) -> str:
    c = match.group(0)
    n = ord(c)
    if n in _SHORT:
        return _SHORT[n]
    if c in '"\\':
        return "\\" + c
    if 0xDC80 <= n <= 0xDCFF:
        return f"\\x{{{n - 0xDC00:02X}}}"
    if n in _SURROGATES:
        return f"\\u{{{n:04X}}}"
    return f"\\u{{{n:02X}}}"


def masked(text: str) -> str:
    """`text` with the password of every scheme://user:password@ URL in it as ***."""
    return _PASSWORD.sub(lambda m: m.group(1) + "***@", text)


def escaped(text: Any) -> str:
    """`text` (str, bytes or anything str() takes) as one safe run of a line."""
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    elif not isinstance(text, str):
        text = str(text)
    return _UNSAFE.sub(_replacement, masked(text))


def quoted(text: Any) -> str:
    """`text` as one double-quoted token of a line."""
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    elif not isinstance(text, str):
        text = str(text)
    return '"' + _UNSAFE_OR_QUOTE.sub(_replacement, masked(text)) + '"'


def file_name(path: str | bytes) -> str:
    """A file's path (str as os gives it, or bytes) as the review shows it."""
    return escaped(os.fsdecode(path) if isinstance(path, bytes) else path)
