"""The review's cache: what the programs made for a payload, kept under a key of everything
that decides it, so that a second look at an unchanged campaign runs no program at all.

A payload's key is a hash of
  - the review's fingerprint (`Fingerprint`): the programs' build and the bundles' files
    (every file of the .appex folders and the banner tool), the device table as the banner
    tool lists it, the installed fonts (their files, sizes and times) and the review's own
    code, which decides the findings;
  - the payload's bytes as delivered (before {{PORT}} is filled in);
  - the attachment, where the review can read it itself: a {{PORT}} URL names a file below
    the payload's folder (the loopback server's own mapping): its size, modification time
    and inode, and its bytes up to what the service program downloads at most
    (DOWNLOAD_LIMIT; a larger file is refused by the program, whatever its bytes). Any other URL is
    fetched again by the service program on every review, and the downloaded bytes join
    the key before the drawing is skipped (`drawing_key`), so a changed picture on a server
    is seen.

An entry is a folder named by its key: entry.json (the format, the key, each file's path
and size, and the review record) and files/ (the payload folder's files). It is written
whole beside the entries and renamed into place, so a reader never sees half of one; an
entry whose entry.json does not parse, is of another format, names another key or lacks a
file of its list is not used (and is replaced when the payload is reviewed again). Files
are hard-linked between the cache and the review folder where both are on one file system
(the programs never write into an existing file: each review of a payload starts from an
empty folder), copied otherwise.

The cache is outside input too: another review, or a person, may have written it. An entry's
record is held to the form this review writes (records.check_record: plain relative paths
below the entry, severities and codes of the review's form, texts escaped), no link in it
is followed (records.link_or_copy), and one that fails is a miss, never an error.

It is bounded: after each review, the entries least recently used (looked up or stored)
are removed until the cache holds at most its size (DEFAULT_SIZE, or --cache-size). Its
default folder is the user's cache folder (default_folder), not the review's, which CI
keeps as the job's artefact; it is tagged with CACHEDIR.TAG, so that backups, and the
review's own intake (inputs.py), leave it out.
"""

from __future__ import annotations

import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse
from typing import TYPE_CHECKING, Any, Iterable, Mapping

from . import loopback_server
from .records import (NotAFile, RecordError, check_record, is_plain_path, link_or_copy,
                      read_regular_file, write_atomically)
from .text import escaped, file_name

if TYPE_CHECKING:
    from hashlib import _Hash

    from .network import URLMap

FORMAT = "campaign-review-cache/1"
DEFAULT_SIZE = 2 << 30
# What the service program downloads at most (NSURLSessionConfiguration's
# maximumDownloadBytes); a larger attachment is its no-attachment, whatever its bytes.
DOWNLOAD_LIMIT = 64 << 20
# Below the user's cache folder ($XDG_CACHE_HOME, else ~/.cache).
FOLDER_NAME = os.path.join("notification-extensions", "campaign-review")
# A half-written entry older than this was left by a review that ended while storing it.
STALE_WORK = 3600
# The review's own record in a payload's folder, written after the entry is kept.
RECORD = "review.json"
# The cache folder's tag (the Cache Directory Tagging convention: backups leave it out).
TAG = "CACHEDIR.TAG"
_CHUNK = 1 << 20
# An entry's entry.json holds its bounded review record (records.bounded): a few megabytes
# at most.
ENTRY_LIMIT = 64 << 20


class Fingerprint:
    """The hash of what every payload's review shares; made once per review. `options`:
    the review's options that change what the programs are given (JSON)."""

    def __init__(self, build_paths: Iterable[str], device_table: bytes,
                 code_paths: Iterable[str], options: Any) -> None:
        h = hashlib.sha256(FORMAT.encode())
        for path in build_paths:
            _hash_tree(h, path)
        h.update(b"devices\0" + device_table + b"\0")
        h.update(b"fonts\0" + _fonts())
        for path in code_paths:
            _hash_tree(h, path)
        h.update(b"options\0" + json.dumps(options).encode())
        self.digest = h.hexdigest()


def package_files() -> list[str]:
    """The review's own code: every module of this package, sorted, so that a module added,
    renamed or removed changes the key as an edit does (its tests decide nothing)."""
    here = os.path.dirname(os.path.abspath(__file__))
    return sorted(os.path.join(here, name) for name in os.listdir(here) if name.endswith(".py"))


def _hash_file(h: _Hash, path: str, limit: int | None = None) -> None:
    """Hashes the file's bytes, or its first `limit` bytes."""
    left = limit
    with open(path, "rb") as f:
        while left is None or left > 0:
            chunk = f.read(_CHUNK if left is None else min(_CHUNK, left))
            if not chunk:
                return
            h.update(chunk)
            if left is not None:
                left -= len(chunk)


def _hash_tree(h: _Hash, top: str) -> None:
    """Every file of `top` (a file or a folder), each by its path below `top` and bytes."""
    if os.path.isfile(top):
        h.update(b"file\0" + os.path.basename(top).encode() + b"\0")
        _hash_file(h, top)
        return
    for directory, subdirs, files in os.walk(top):
        subdirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            h.update(b"file\0" + os.path.relpath(path, top).encode() + b"\0")
            _hash_file(h, path)


def _fonts() -> bytes:
    """The installed fonts as fontconfig lists them, each with its size and time: a font
    installed, removed or updated changes every picture."""
    try:
        listed = subprocess.run(["fc-list", "--format", "%{file}\n"], capture_output=True,
                                timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired):
        return b"no fontconfig"
    lines = []
    for file in sorted(set(listed.decode(errors="replace").splitlines())):
        try:
            st = os.stat(file)
            lines.append(f"{file}\0{st.st_size}\0{st.st_mtime_ns}")
        except OSError:
            lines.append(f"{file}\0gone")
    return "\n".join(lines).encode()


def served_file(url: str, folder: str, url_map: URLMap | None) -> tuple[str, bool] | None:
    """The file that the review's loopback server answers `url` with, for a {{PORT}} URL
    (below the payload's `folder`) or one of the --map-url prefixes (below its folder):
    (path, whether it is served), or None when the answer is not one file's bytes (a
    folder's listing) or the URL is fetched from its own server."""
    parts = urllib.parse.urlsplit(url)
    mounts = url_map.mounts() if url_map else {}
    if parts.scheme == "http" and parts.netloc == "127.0.0.1:{{PORT}}":
        path = url[len("http://127.0.0.1:{{PORT}}"):] or "/"
    else:
        for n, (prefix, _) in enumerate(url_map.pairs if url_map else []):
            if url.startswith(prefix):
                # The service program asks the loopback server for the mount's path and
                # the rest of the URL (network.URLMap).
                path = f"/.map/{n}/" + url[len(prefix):]
                break
        else:
            return None
    # The server's own mapping of a request's path to a file, without a request.
    handler = loopback_server._QuietHandler.__new__(loopback_server._QuietHandler)
    handler._root = folder
    handler._mounts = tuple(sorted(mounts.items(), key=lambda m: -len(m[0])))
    handler._outside = False
    translated = handler.translate_path(path)
    if handler._outside:
        return translated, False
    if os.path.isdir(translated):
        return None
    return translated, os.path.isfile(translated)


def attachment_part(payload_data: bytes, folder: str, url_map: URLMap | None) -> bytes | None:
    """What the key holds of the attachment that the payload asks for: bytes, or None when
    the service program must fetch it for the review to know them."""
    try:
        document = json.loads(payload_data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        return b"not a payload"  # the service program refuses it, whatever is served
    campaign = document.get("ab") if isinstance(document, dict) else None
    attachment = campaign.get("att") if isinstance(campaign, dict) else None
    url = attachment.get("url") if isinstance(attachment, dict) else None
    if not isinstance(url, str):
        return b"no attachment"
    served = served_file(url, folder, url_map)
    if served is None:
        return None
    path, exists = served
    if not exists:
        return b"not served"
    try:
        st = os.stat(path)
        stamp = b"served\0%d\0%d\0%d\0" % (st.st_size, st.st_mtime_ns, st.st_ino)
        if st.st_size > DOWNLOAD_LIMIT:
            return stamp + b"over the download limit"
        h = hashlib.sha256()
        _hash_file(h, path, DOWNLOAD_LIMIT)
    except OSError:
        return None
    return stamp + h.digest()


def payload_key(fingerprint: Fingerprint, payload_data: bytes, attachment: bytes | None) -> str:
    h = hashlib.sha256(fingerprint.digest.encode())
    h.update(b"payload\0%d\0" % len(payload_data))
    h.update(payload_data)
    h.update(b"attachment\0" + (attachment if attachment is not None else b"fetched"))
    return h.hexdigest()


def drawing_key(key: str, downloads: str, service_status: int | None, drawn_from: Any) -> str:
    """The key of the drawing after a service run that fetched the attachment: the
    payload's key, the downloaded files' bytes (by their suffix: their names are the
    session's own temporary ones), the service program's status and what the drawing
    programs are given (`drawn_from`, with no path or time in it)."""
    h = hashlib.sha256(key.encode())
    h.update(b"status\0" + str(service_status).encode())
    for directory, subdirs, files in os.walk(downloads):
        subdirs.sort()
        digests = []
        for name in files:
            d = hashlib.sha256()
            _hash_file(d, os.path.join(directory, name))
            digests.append(os.path.splitext(name)[1].encode() + b"\0" + d.digest())
        for digest in sorted(digests):
            h.update(b"download\0" + digest)
    h.update(b"drawn\0" + json.dumps(drawn_from, sort_keys=True).encode())
    return h.hexdigest()


def _files_of(folder: str, prefix: str = "") -> list[tuple[str, int, int]]:
    """Every file below `folder` as (path below it, size, inode), sorted."""
    found = []
    with os.scandir(folder) as entries:
        for entry in sorted(entries, key=lambda e: e.name):
            rel = prefix + entry.name
            if entry.is_dir(follow_symlinks=False):
                found.extend(_files_of(entry.path, rel + os.sep))
            else:
                st = entry.stat(follow_symlinks=False)
                found.append((rel, st.st_size, st.st_ino))
    return found


def _inodes_of(folder: str, prefix: str = "") -> dict[str, int] | None:
    """{path below `folder`: inode} of every file below it, from the folders' listings
    alone (no file's own status is read); None when a folder cannot be listed."""
    found: dict[str, int] = {}
    try:
        with os.scandir(folder) as entries:
            for entry in entries:
                if entry.is_dir(follow_symlinks=False):
                    below = _inodes_of(entry.path, prefix + entry.name + os.sep)
                    if below is None:
                        return None
                    found.update(below)
                else:
                    found[prefix + entry.name] = entry.inode()
    except OSError:
        return None
    return found


def default_folder(environment: Mapping[str, str] | None = None) -> str:
    """The cache's folder when --cache names none: FOLDER_NAME below $XDG_CACHE_HOME (when
    it is an absolute path, as the XDG base directory convention asks), else below
    ~/.cache."""
    environment = os.environ if environment is None else environment
    base = environment.get("XDG_CACHE_HOME") or ""
    if not os.path.isabs(base):
        base = os.path.join(environment.get("HOME") or os.path.expanduser("~"), ".cache")
    return os.path.join(base, FOLDER_NAME)


def size_argument(text: str) -> int:
    """A size such as 500M, 2G or 1048576 (bytes), for argparse's --cache-size."""
    import argparse
    units = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}
    parts = re.fullmatch(r"([0-9]+)([KMGT]?)(?:i?B)?", text.strip(), re.IGNORECASE)
    if not parts:
        raise argparse.ArgumentTypeError(f"{text!r} is not a size (bytes, or a number with "
                                         "K, M, G or T: 500M, 2G)")
    return int(parts.group(1)) * units[parts.group(2).upper()]


class Cache:
    """The entries in `folder`; `url_map`: the review's --map-url folders, whose files
    are the attachments of the URLs they serve; `size`: the bytes it keeps at most (trim).
    `notes`: what it refused to use, to say once the review ends."""

    def __init__(self, folder: str, url_map: URLMap | None = None, size: int = DEFAULT_SIZE) -> None:
        self.folder = folder
        self.url_map = url_map
        self.size = size
        self.notes: list[str] = []
        self._attachments: dict[tuple[bytes, str], bytes | None] = {}
        self._lock = threading.Lock()
        self._entries = os.path.join(folder, "entries")
        self._work = os.path.join(folder, "work")
        os.makedirs(self._entries, exist_ok=True)
        os.makedirs(self._work, exist_ok=True)
        tag = os.path.join(folder, TAG)
        if not os.path.isfile(tag):
            write_atomically(tag, "Signature: 8a477f597d28d172789f06886806bc55\n"
                                  "# The campaign review's cache (scripts/preview): what the "
                                  "programs made for each payload.\n")

        self._tidy_work()

    def _tidy_work(self) -> None:
        """Removes what a review that was ended while it stored an entry left behind; not
        what another review sharing the cache may be writing now."""
        try:
            with os.scandir(self._work) as entries:
                for entry in entries:
                    if time.time() - entry.stat(follow_symlinks=False).st_mtime > STALE_WORK:
                        shutil.rmtree(entry.path, ignore_errors=True)
        except OSError:
            pass

    def attachment_part(self, payload_data: bytes, folder: str) -> bytes | None:
        """attachment_part, made once per payload in a review (a served file is read
        once, however often the review asks)."""
        memo = (hashlib.sha256(payload_data).digest(), folder)
        with self._lock:
            if memo in self._attachments:
                return self._attachments[memo]
        part = attachment_part(payload_data, folder, self.url_map)
        with self._lock:
            self._attachments[memo] = part
        return part

    def _entry(self, key: str) -> str:
        return os.path.join(self._entries, key[:2], key)

    def lookup(self, key: str) -> dict[str, Any] | None:
        """The entry's record (its review and file list) if an intact entry of this format
        is stored under `key`; None otherwise."""
        entry = self._entry(key)
        try:
            record = json.loads(read_regular_file(os.path.join(entry, "entry.json"),
                                                  ENTRY_LIMIT).decode("utf-8"))
        except (OSError, ValueError, RecursionError):
            return None
        if not isinstance(record, dict) or record.get("format") != FORMAT \
                or record.get("key") != key or not isinstance(record.get("review"), dict) \
                or not isinstance(record.get("files"), list):
            return None
        for item in record["files"]:
            if not (isinstance(item, list) and len(item) == 3 and is_plain_path(item[0])
                    and type(item[1]) is int and type(item[2]) is int):
                return None
        try:
            check_record(record["review"])
        except RecordError as e:
            self.notes.append(f"{file_name(entry)}: not used: {e}")
            return None
        record["where"] = os.path.join(entry, "files")
        try:
            # Its time is when it was last used, for the eviction of the least recent.
            os.utime(entry)
        except OSError:
            pass
        return record

    def store(self, key: str, folder: str, review: dict[str, Any]) -> None:
        """Keeps the files of `folder` and `review` under `key`. A cache that cannot be
        written is no reason to fail a review: the entry is then left out."""
        try:
            work = tempfile.mkdtemp(prefix=key[:16] + ".", dir=self._work)
        except OSError:
            return
        try:
            files = []
            for rel, size, _ in _files_of(folder):
                target = os.path.join(work, "files", rel)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                link_or_copy(os.path.join(folder, rel), target)
                files.append([rel, size, os.lstat(target).st_ino])
            record = {"format": FORMAT, "key": key, "files": files, "review": review}
            with open(os.path.join(work, "entry.json"), "w", encoding="utf-8") as f:
                json.dump(record, f, ensure_ascii=False)
            entry = self._entry(key)
            os.makedirs(os.path.dirname(entry), exist_ok=True)
            if os.path.exists(entry):
                # An entry that lookup did not take (broken, foreign) gives way to this one.
                stale = tempfile.mkdtemp(prefix="stale.", dir=self._work)
                os.rename(entry, os.path.join(stale, "entry"))
                shutil.rmtree(stale, ignore_errors=True)
            os.rename(work, entry)
        except OSError:
            pass
        finally:
            if os.path.isdir(work):
                shutil.rmtree(work, ignore_errors=True)

    def restore(self, record: dict[str, Any], folder: str, skip: Iterable[str] = ()) -> bool:
        """Puts the entry's files into `folder`, all but those below `skip` (paths in the
        folder that a run of this review made already); False when the entry turns out to
        lack one of its files, which leaves `folder` to be made again. A folder that holds
        the entry's very files already (hard links of them) and nothing else is left as it
        is: a second look at an unchanged campaign writes nothing. A link or anything but a
        regular file where the entry's file should be is never followed: the entry is then
        missing, with a note."""
        where = record["where"]
        wanted = [(rel, size, inode) for rel, size, inode in record["files"]
                  if not any(rel == s or rel.startswith(s + os.sep) for s in skip)]
        try:
            if not skip:
                present = _inodes_of(folder)
                if present is not None:
                    present.pop(RECORD, None)
                    if present == {rel: inode for rel, _, inode in wanted} \
                            and os.stat(folder).st_dev == os.stat(where).st_dev:
                        return True
                if os.path.isdir(folder):
                    shutil.rmtree(folder)
        except OSError:
            return False
        for rel, size, _ in wanted:
            source, target = os.path.join(where, rel), os.path.join(folder, rel)
            try:
                if os.lstat(source).st_size != size:
                    return False
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if os.path.lexists(target):
                    os.unlink(target)
                link_or_copy(source, target)
            except NotAFile:
                self.notes.append(f"{file_name(source)}: not used: {escaped(rel)} in the entry is "
                                  "a link or not a regular file, which the review does not follow")
                shutil.rmtree(folder, ignore_errors=True)
                return False
            except OSError:
                # An entry that another review replaced meanwhile: this payload runs again.
                return False
        return True

    def _entries_by_use(self) -> list[tuple[int, int, str]]:
        """(last used, bytes, folder) of every entry, the least recently used first."""
        found: list[tuple[int, int, str]] = []
        try:
            buckets = sorted(os.scandir(self._entries), key=lambda e: e.name)
        except OSError:
            return found
        for bucket in buckets:
            if not bucket.is_dir(follow_symlinks=False):
                continue
            try:
                entries = list(os.scandir(bucket.path))
            except OSError:
                continue
            for entry in entries:
                try:
                    used = entry.stat(follow_symlinks=False).st_mtime_ns
                    size = 0
                    for directory, subdirs, files in os.walk(entry.path):
                        size += sum(os.lstat(os.path.join(directory, f)).st_size for f in files)
                except OSError:
                    continue
                found.append((used, size, entry.path))
        found.sort()
        return found

    def trim(self) -> int:
        """Removes the least recently used entries until the cache holds at most its size;
        each is moved aside first, so that a review sharing the cache sees it whole or not
        at all. Gives the number of entries removed."""
        entries = self._entries_by_use()
        total = sum(size for _, size, _ in entries)
        removed = 0
        for _, size, path in entries:
            if total <= self.size:
                break
            try:
                aside = tempfile.mkdtemp(prefix="evicted.", dir=self._work)
                os.rename(path, os.path.join(aside, "entry"))
            except OSError:
                continue
            shutil.rmtree(aside, ignore_errors=True)
            total -= size
            removed += 1
        return removed
