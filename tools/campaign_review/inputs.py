"""The payloads a review covers: files and folders as the command line names them.

A folder stands for every *.json and *.apns file in it and below it, in path order. An
.apns file is Xcode's test push for the simulator: its "Simulator Target Bundle" key tells
the simulator which app to deliver to and is not part of what APNs sends, so it is taken
out of the payload. Everything else is delivered byte for byte as the file holds it.

A payload is read as the programs read files: opened without blocking, checked on the
opened descriptor to be a regular file before a byte is read (a FIFO would wait for a
writer for good, /dev/zero would never end), and read up to MAX_PAYLOAD_BYTES. One that
cannot be read is a payload of the review all the same, with the reason, so that the
others are still reviewed.

Within a folder given, a symbolic link is followed only when what it leads to is inside
that folder: a link out of it (`passwd.json -> /etc/passwd`) would copy a file the author
never meant to send into the review, so it is skipped with a note. The review's own
output folder, any folder an earlier review wrote (it holds output_folder's marker) and
any cache folder (tagged with CACHEDIR.TAG, as the review's is) are not walked: the review
would review itself.
"""

from __future__ import annotations

import json
import os
import re
import stat
from dataclasses import dataclass, field
from typing import Any, Iterable, Sequence

from .text import file_name

PAYLOAD_SUFFIXES = (".json", ".apns")
SIMULATOR_KEY = "Simulator Target Bundle"
# The review's own bound, before any program is asked: it runs a payload over the APNs size
# (4096 bytes) again with the limit raised to its size, to show the rest; a campaign
# payload is a few kilobytes, and what the programs write grows with it (the content
# program's record is many times its payload), so the raised limit stops at 16 times
# APNs's.
MAX_PAYLOAD_BYTES = 64 << 10
# The file an earlier review left in each folder it wrote (output_folder.py writes them).
REVIEW_MARKERS = (".campaign-review", ".campaign-review-payload")
# The tag of a cache folder (the Cache Directory Tagging convention), the review's among them.
CACHE_TAG = "CACHEDIR.TAG"


class InputError(Exception):
    """A path on the command line that names no payload; the message says which and why."""


@dataclass(frozen=True)
class Payload:
    """One payload file: where it is, how the review names it, and its bytes to deliver."""

    path: str                       # absolute path of the file, as os gives it
    name: str                       # as the review shows it: the path as given, or below its
                                    # folder, escaped (text.file_name)
    data: bytes                     # bytes to deliver (b"" when unreadable)
    note: str | None = None         # what was changed on the way, or None
    unreadable: str | None = None   # why the file cannot be read, or None
    # Its name below the folder given (or the file's own name, for a file given), escaped:
    # what reports that outlive the run name it by, wherever the campaign sits (default:
    # `name`).
    relative: str | None = None
    shown_path: str = field(init=False)

    def __post_init__(self) -> None:
        object.__setattr__(self, "shown_path", file_name(self.path))
        if self.relative is None:
            object.__setattr__(self, "relative", self.name)

    @property
    def folder(self) -> str:
        return os.path.dirname(self.path)

    def to_json(self) -> dict[str, Any]:
        """What a payload's review record says of the file (its bytes are payload.json)."""
        return {"name": self.name, "source": self.shown_path, "relativeName": self.relative,
                "note": self.note, "payloadBytes": len(self.data)}


def delivered_bytes(path: str, raw: bytes) -> tuple[bytes, str | None]:
    """The bytes APNs would deliver for the file at `path` holding `raw`, and a note."""
    if not path.endswith(".apns"):
        return raw, None
    try:
        document = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        return raw, None  # the service program says what is wrong with it, and where
    if not isinstance(document, dict) or SIMULATOR_KEY not in document:
        return raw, None
    del document[SIMULATOR_KEY]
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":"))
    return text.encode("utf-8", errors="surrogatepass"), \
        f'the "{SIMULATOR_KEY}" key of the .apns file is left out'


def _kind_of(mode: int) -> str:
    if stat.S_ISDIR(mode):
        return "a directory"
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISCHR(mode):
        return "a character device"
    if stat.S_ISBLK(mode):
        return "a block device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a regular file"


def read_payload_file(path: str, limit: int = MAX_PAYLOAD_BYTES) -> tuple[bytes | None, str | None]:
    """(bytes, None) for a regular file of at most `limit` bytes, else (None, why)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)
    except OSError as e:
        return None, f"cannot be read: {e.strerror}"
    try:
        mode = os.fstat(fd).st_mode
        if not stat.S_ISREG(mode):
            kind = _kind_of(mode)
            if kind == "not a regular file":
                return None, "cannot be read: it is not a regular file"
            return None, f"cannot be read: it is {kind}, not a regular file"
        chunks, size = [], 0
        while True:
            chunk = os.read(fd, min(65536, limit + 1 - size))
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
            if size > limit:
                times = ", 16 times the APNs size" if limit == MAX_PAYLOAD_BYTES else ""
                return None, (f"cannot be read: it is larger than {limit} bytes (the review's "
                              f"limit{times})")
        return b"".join(chunks), None
    except OSError as e:
        return None, f"cannot be read: {e.strerror}"
    finally:
        os.close(fd)


def _inside(path: str, folder: str) -> bool:
    """Whether the resolved `path` is `folder` or below it (both resolved)."""
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def _is_review_folder(directory: str) -> bool:
    """A folder an earlier review wrote, or a cache (its CACHEDIR.TAG: the review's own, or
    any other program's): what is in it is no campaign's."""
    return any(os.path.lexists(os.path.join(directory, m)) for m in REVIEW_MARKERS + (CACHE_TAG,))


def _files_below(folder: str, skip: Sequence[str], notes: list[str]) -> list[tuple[str, str]]:
    """The payload files in `folder` and below it, in path order: (path, name as given).
    Links are followed only to what is inside `folder`; `skip` (resolved folders) and
    folders of a review are not walked. What is left out is said in `notes`."""
    top = os.path.realpath(folder)
    found = []
    seen_directories = set()

    def walk(directory: str, shown: str) -> None:
        real = os.path.realpath(directory)
        if real in seen_directories:
            return
        seen_directories.add(real)
        try:
            entries = sorted(os.scandir(directory), key=lambda e: os.fsencode(e.name))
        except OSError as e:
            notes.append(f"{file_name(shown)}: skipped: the folder cannot be read: {e.strerror}")
            return
        subfolders = []
        for entry in entries:
            path = os.path.join(directory, entry.name)
            name = os.path.join(shown, entry.name)
            try:
                is_link = entry.is_symlink()
                is_dir = entry.is_dir(follow_symlinks=True)
            except OSError:
                is_link, is_dir = False, False
            if not is_dir and not entry.name.endswith(PAYLOAD_SUFFIXES):
                continue
            if is_link:
                target = os.path.realpath(path)
                if not _inside(target, top):
                    notes.append(f"{file_name(name)}: skipped: it is a link to "
                                 f"{file_name(target)}, outside {file_name(folder)}")
                    continue
            if is_dir:
                real_sub = os.path.realpath(path)
                if any(_inside(real_sub, s) for s in skip) or _is_review_folder(path):
                    notes.append(f"{file_name(name)}: skipped: it is a review's output folder "
                                 "or a cache")
                    continue
                subfolders.append((path, name))
            else:
                found.append((path, name))
        # A folder's own payloads first, then its subfolders'.
        for path, name in subfolders:
            walk(path, name)

    walk(folder, folder)
    return found


def collect(arguments: Iterable[str], skip: Iterable[str] = (),
            notes: list[str] | None = None) -> list[Payload]:
    """The payloads that `arguments` name, in order, each once. `skip`: folders (such as the
    review's output) not to walk. What is left out is appended to `notes`. Raises InputError
    for an argument that names nothing to review."""
    if notes is None:
        notes = []
    skip = [os.path.realpath(s) for s in skip]
    payloads = []
    seen = set()
    for argument in arguments:
        if not os.path.lexists(argument):
            raise InputError(f"{file_name(argument)}: no such file or folder")
        if os.path.isdir(argument):
            files = _files_below(argument, skip, notes)
            if not files:
                raise InputError(f"{file_name(argument)}: holds no *.json or *.apns payload")
        elif not os.path.exists(argument):
            raise InputError(f"{file_name(argument)}: is a link to nothing")
        else:
            files = [(argument, argument)]  # a file given by name is read wherever it is
        given = argument if os.path.isdir(argument) else os.path.dirname(argument)
        for file, name in files:
            real = os.path.realpath(file)
            if real in seen:
                continue
            seen.add(real)
            relative = file_name(os.path.relpath(name, given or os.curdir))
            raw, why = read_payload_file(real)
            if raw is None:
                payloads.append(Payload(real, file_name(os.path.normpath(name)), b"",
                                        unreadable=why, relative=relative))
                continue
            data, note = delivered_bytes(real, raw)
            payloads.append(Payload(real, file_name(os.path.normpath(name)), data, note,
                                    relative=relative))
    return payloads


def folder_names(payloads: Sequence[Any], taken: Iterable[str] = ()) -> list[str]:
    """A folder name for each payload's files, unique within the review: the file's name
    without its suffix, with its folder's names before it where two would clash. `taken`:
    names the review keeps for itself."""
    def slug(text: str) -> str:
        return re.sub(r"[^A-Za-z0-9._-]+", "-", text).strip("-.") or "payload"

    bases = [slug(os.path.splitext(os.path.basename(p.name))[0]) for p in payloads]
    result = []
    used = set(taken)
    for payload, base in zip(payloads, bases):
        name = base
        if bases.count(base) > 1:
            name = slug(os.path.splitext(payload.name)[0].replace(os.sep, "-"))
        candidate, n = name, 2
        while candidate in used:
            candidate, n = f"{name}-{n}", n + 1
        used.add(candidate)
        result.append(candidate)
    return result

