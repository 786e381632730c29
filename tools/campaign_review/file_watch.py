"""A watch on folders through the kernel's inotify (the standard library has none), for
the live review: it hears of a payload file, a bundle or a program that changed without
looking again and again.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import select
import struct
import threading
from typing import Callable, Iterable

# inotify, through libc: the standard library has no file watch.
IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x2, 0x4, 0x8
IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200
IN_ISDIR, IN_IGNORED = 0x40000000, 0x8000
WATCHED = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB
MAX_WATCHED_FOLDERS = 512
_EVENT = struct.Struct("iIII")


class Watch:
    """Calls `changed(folder, name)` for every file made, written, moved or removed in the
    folders `trees` and their subfolders, and in the folders `flat` (not below them), from a
    thread of its own that sleeps in the kernel until something happens."""

    def __init__(self, trees: Iterable[str], flat: Iterable[str],
                 changed: Callable[[str, str], None]) -> None:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self._add = libc.inotify_add_watch
        self._add.argtypes = (ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32)
        self._fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1 failed")
        self._changed = changed
        self._folders: dict[int, str] = {}
        self._wake_read, self._wake_write = os.pipe()
        self._recursive: set[str] = set()
        for folder in trees:
            self._add_tree(folder)
        for folder in flat:
            self._add_one(folder)
        self._thread = threading.Thread(target=self._run, name="live-watch", daemon=True)
        self._thread.start()

    def _add_one(self, folder: str, recursive: bool = False) -> None:
        if len(self._folders) < MAX_WATCHED_FOLDERS:
            wd = self._add(self._fd, os.fsencode(folder), WATCHED)
            if wd >= 0:
                self._folders[wd] = folder
                if recursive:
                    self._recursive.add(folder)

    def _add_tree(self, top: str) -> None:
        for folder, subfolders, _ in os.walk(top):
            self._add_one(folder, recursive=True)
            subfolders[:] = [s for s in subfolders if not s.startswith(".")]

    def _run(self) -> None:
        while True:
            ready, _, _ = select.select([self._fd, self._wake_read], [], [])
            if self._wake_read in ready:
                return
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                continue
            offset = 0
            while offset + _EVENT.size <= len(data):
                wd, mask, _, length = _EVENT.unpack_from(data, offset)
                raw = data[offset + _EVENT.size:offset + _EVENT.size + length]
                offset += _EVENT.size + length
                folder = self._folders.get(wd)
                if folder is None or mask & IN_IGNORED:
                    continue
                name = os.fsdecode(raw.rstrip(b"\0"))
                if mask & IN_ISDIR and mask & (IN_CREATE | IN_MOVED_TO) \
                        and folder in self._recursive:
                    self._add_tree(os.path.join(folder, name))
                self._changed(folder, name)

    def close(self) -> None:
        os.write(self._wake_write, b"x")
        self._thread.join(timeout=5)
        for fd in (self._fd, self._wake_read, self._wake_write):
            os.close(fd)
