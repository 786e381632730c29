"""The review's output folder: one review at a time, and only what a review wrote.

A review takes an exclusive lock (flock) on the folder's marker file, .campaign-review,
for as long as it runs; a second review into the same folder finds it taken and refuses
at once (exit 73) rather than mixing its folders with the first one's. Each payload's
folder holds a marker of its own, .campaign-review-payload, so a folder reused as --out
can be told apart: the documents of an earlier review are removed at the start, and its
marked folders that this review does not make again at the end (those it makes again
may be kept as they are: the cache's second look at an unchanged payload writes nothing);
anything else there is not the review's to delete, and the review refuses the folder,
naming what it found. The review's cache (.cache, marked by its CACHEDIR.TAG) stays.
"""

from __future__ import annotations

import errno
import fcntl
import os
import shutil
import stat
from types import TracebackType
from typing import Iterable, Literal

from .exit_status import ReviewExit
from .inputs import REVIEW_MARKERS
from .text import file_name

MARKER, PAYLOAD_MARKER = REVIEW_MARKERS
DOCUMENTS = ("index.html", "summary.json", "junit.xml")
# What a review writes at the top of its folder besides the payloads' folders; a ".part"
# is left only by a review that was ended while it wrote.
OWN_FILES = set(DOCUMENTS) | {d + ".part" for d in DOCUMENTS} | {MARKER} \
    | {"shard.json", "shard.json.part"}
# The cache's folder when it is kept in the review's (cache.py), and its tag.
CACHE = ".cache"
CACHE_TAG = "CACHEDIR.TAG"


class OutputFolderError(Exception):
    """The folder cannot be the review's; the message says why. `status`: 73 for a folder
    that cannot be made, is in use or holds what no review wrote; 2 when its lock cannot
    be taken at all (a file system without locks), which is the review's failure."""

    def __init__(self, message: str, status: int = ReviewExit.OUTPUT_FOLDER) -> None:
        super().__init__(message)
        self.status = status


class OutputFolder:
    def __init__(self, path: str) -> None:
        self.path = os.path.abspath(path)
        self._fd: int | None = None

    def __enter__(self) -> OutputFolder:
        self.open()
        return self

    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 traceback: TracebackType | None) -> Literal[False]:
        self.close()
        return False

    def open(self) -> None:
        shown = file_name(self.path)
        try:
            os.makedirs(self.path, exist_ok=True)
        except OSError as e:
            raise OutputFolderError(f"{shown}: the review's folder cannot be made: "
                                    f"{e.strerror}") from None
        if os.path.islink(self.path) or not os.path.isdir(self.path):
            raise OutputFolderError(f"{shown}: the review's folder cannot be made: it is "
                                    "not a folder")
        marker = os.path.join(self.path, MARKER)
        created = False
        try:
            try:
                fd = os.open(marker, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                             | os.O_CLOEXEC, 0o644)
                created = True
            except FileExistsError:
                fd = os.open(marker, os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
        except OSError as e:
            raise OutputFolderError(f"{shown}: the review's folder cannot be used: "
                                    f"{file_name(MARKER)}: {e.strerror}") from None
        try:
            if not os.path.samestat(os.fstat(fd), os.lstat(marker)) or \
                    not stat.S_ISREG(os.fstat(fd).st_mode):
                raise OutputFolderError(f"{shown}: {MARKER} is not a review's marker file")
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError as e:
                if e.errno not in (errno.EWOULDBLOCK, errno.EACCES):
                    raise OutputFolderError(
                        f"{shown}: the review's folder cannot be locked ({e.strerror}): the "
                        "review runs only where it can keep a second review out; give an "
                        "--out on a local file system", status=ReviewExit.CANNOT_RUN) from None
                holder = os.pread(fd, 32, 0).decode("ascii", "replace").strip()
                who = f" (process {holder})" if holder.isdigit() else ""
                raise OutputFolderError(
                    f"{shown}: the folder is in use: another review is writing into it{who}; "
                    "wait for it to end, or give another --out") from None
            # Even a marker made just now: the folder may have held files before.
            self._check_is_a_review(shown)
            os.ftruncate(fd, 0)
            os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
        except BaseException:
            if created:
                os.unlink(marker)
            os.close(fd)
            raise
        self._fd = fd
        self._remove_earlier_review()

    def _entries(self) -> list[os.DirEntry[str]]:
        with os.scandir(self.path) as entries:
            return sorted(entries, key=lambda e: os.fsencode(e.name))

    def _is_own(self, entry: os.DirEntry[str]) -> bool:
        if entry.name in OWN_FILES:
            return entry.is_file(follow_symlinks=False)
        if entry.name == CACHE:
            return entry.is_dir(follow_symlinks=False) and os.path.isfile(
                os.path.join(entry.path, CACHE_TAG))
        return entry.is_dir(follow_symlinks=False) and os.path.isfile(
            os.path.join(entry.path, PAYLOAD_MARKER))

    def _check_is_a_review(self, shown: str) -> None:
        foreign = [e.name for e in self._entries() if not self._is_own(e)]
        if foreign:
            listed = ", ".join(file_name(n) for n in foreign[:3])
            more = f" and {len(foreign) - 3} more" if len(foreign) > 3 else ""
            raise OutputFolderError(
                f"{shown}: holds {listed}{more}, which no review marked as its own: the "
                "review writes only into a new or empty folder or an earlier review's, and "
                "deletes nothing else; give another --out")

    def _remove_earlier_review(self) -> None:
        for entry in self._entries():
            if entry.name == MARKER or entry.is_dir(follow_symlinks=False):
                continue  # payload folders: remove_others, at the end; the cache stays
            os.unlink(entry.path)

    def remove_others(self, names: Iterable[str]) -> None:
        """Removes the marked folders of an earlier review that are not among `names`."""
        keep = set(names) | {CACHE}
        for entry in self._entries():
            if entry.name not in keep and entry.is_dir(follow_symlinks=False) and \
                    os.path.isfile(os.path.join(entry.path, PAYLOAD_MARKER)):
                shutil.rmtree(entry.path)

    def payload_folder(self, name: str) -> str:
        """A new, marked folder of the review for one payload's files."""
        folder = os.path.join(self.path, name)
        if os.path.lexists(folder):
            # Only this review can have made it since the start: its own, to replace.
            shutil.rmtree(folder)
        os.makedirs(folder)
        with open(os.path.join(folder, PAYLOAD_MARKER), "w", encoding="utf-8") as f:
            f.write("written by scripts/preview; the next review into this folder replaces it\n")
        return folder

    def remove_partial_files(self) -> None:
        """Removes every .part file below the folder (links not followed): what a write
        ended halfway left, for a review that is being ended."""
        for directory, subdirs, files in os.walk(self.path):
            for name in files:
                if name.endswith(".part"):
                    try:
                        os.unlink(os.path.join(directory, name))
                    except OSError:
                        pass

    def close(self) -> None:
        if self._fd is not None:
            os.close(self._fd)  # the lock goes with the descriptor
            self._fd = None
