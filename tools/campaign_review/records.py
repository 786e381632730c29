"""Each payload's review record, kept on disk beside its files (review.json) rather than in
memory, so that a review of any number of payloads holds only what its summary needs, and
each of a payload's records cut to a bound, so that one oversized payload cannot fill the
disk or the page: its texts are shown in full where the page shows them only up to
STRING_LIMIT characters.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, cast

from .text import escaped

RECORD = "review.json"
SEVERITIES = ("error", "warning", "info")
# A record file of the programs' (their --result, the reports) larger than this is kept cut.
FILE_LIMIT = 1 << 20
STRING_LIMIT = 16 << 10
LIST_LIMIT = 500
# The payload itself is kept as delivered; pictures and downloads are bounded by the
# devices' screens and the platform's attachment limits.
KEPT_WHOLE = ("payload.json",)
CUT_NOTE = "reviewCut"


@dataclass(frozen=True)
class Finding:
    """What a campaign author must know about one payload: its severity (SEVERITIES), its
    code, the message, and the screens it holds on: "all", or a list of {"device": SLUG,
    "appearance": ...}."""

    severity: str
    code: str
    message: str
    devices: str | list[dict[str, str]] = "all"

    def to_json(self) -> dict[str, Any]:
        return {"severity": self.severity, "code": self.code, "message": self.message,
                "devices": self.devices}

    @classmethod
    def from_json(cls, value: Any) -> Finding:
        """A finding as a record holds it; ValueError when it is not one."""
        if not isinstance(value, dict) or value.get("severity") not in SEVERITIES \
                or not isinstance(value.get("code"), str) \
                or not isinstance(value.get("message"), str):
            raise ValueError(f"not a finding: {escaped(value)}")
        devices = value.get("devices", "all")
        if devices != "all" and not (isinstance(devices, list) and all(
                isinstance(d, dict) and isinstance(d.get("device"), str)
                and isinstance(d.get("appearance"), str) for d in devices)):
            raise ValueError(f"not a finding's devices: {escaped(devices)}")
        return cls(value["severity"], value["code"], value["message"], devices)


def read_json(path: str) -> Any:
    """A program's JSON document, or None when it is missing or not JSON."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read_text(path: str) -> str:
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_lines(path: str) -> list[str]:
    """A program's lines, each escaped: the programs escape what they quote, and whatever
    slipped through (a file name in a message, a password in a URL) is escaped here."""
    return [escaped(line) for line in read_text(path).splitlines()]


def bounded(value: Any) -> tuple[Any, bool]:
    """`value` (decoded JSON) with every string cut to STRING_LIMIT characters and every
    list to LIST_LIMIT items; and whether anything was cut."""
    cut = False

    def walk(v: Any) -> Any:
        nonlocal cut
        if isinstance(v, str):
            if len(v) > STRING_LIMIT:
                cut = True
                return v[:STRING_LIMIT] + f"… ({len(v) - STRING_LIMIT} more characters)"
            return v
        if isinstance(v, list):
            if len(v) > LIST_LIMIT:
                cut = True
            return [walk(x) for x in v[:LIST_LIMIT]]
        if isinstance(v, dict):
            return {k: walk(x) for k, x in v.items()}
        return v

    return walk(value), cut


def write_atomically(path: str, data: str | bytes) -> None:
    """Writes `data` (text as UTF-8, or bytes) to `path` whole: beside it as PATH.part, then
    renamed over it, so that a reader sees the old file or the new one, never half of one."""
    part = path + ".part"
    with open(part, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)
    os.replace(part, path)


def bound_folder(folder: str) -> None:
    """Cuts each record file below `folder` that is over FILE_LIMIT: JSON to its bounded
    form (marked with CUT_NOTE), other text to its first FILE_LIMIT bytes and a note."""
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, folder)
            if rel in KEPT_WHOLE or name.endswith(".png") or rel.startswith("downloads" + os.sep):
                continue
            try:
                size = os.path.getsize(path)
            except OSError:
                continue
            if size <= FILE_LIMIT:
                continue
            if name.endswith(".json"):
                try:
                    with open(path, encoding="utf-8") as f:
                        document = json.load(f)
                except (OSError, ValueError):
                    document = None
                if document is not None:
                    document, _ = bounded(document)
                    if isinstance(document, dict):
                        document[CUT_NOTE] = (f"the review keeps this record cut: strings to "
                                              f"{STRING_LIMIT} characters, lists to {LIST_LIMIT} items")
                    write_atomically(path, json.dumps(document, ensure_ascii=False))
                    continue
            with open(path, "rb") as f:
                head = f.read(FILE_LIMIT)
            write_atomically(
                path, head + f"\n[the review keeps the first {FILE_LIMIT} of {size} bytes]\n".encode())


# What a review holds only for its findings, which are made by then: each is in a file of
# the payload's folder (payload.json, the content program's --result), read again by
# whatever needs it after the review (drawing.reread).
FOR_FINDINGS = ("payload",)
RUN_FOR_FINDINGS = ("content", "reports")


def compact(review: dict[str, Any]) -> dict[str, Any]:
    """The review without what only its findings needed, cut to its bounds."""
    review = {k: v for k, v in review.items() if k not in FOR_FINDINGS}
    review["runs"] = [{k: v for k, v in run.items() if k not in RUN_FOR_FINDINGS}
                      for run in review.get("runs") or []]
    record: dict[str, Any] = bounded(review)[0]
    return record


def write(folder: str, review: dict[str, Any], bounded_already: bool = False) -> None:
    """Writes the review record of the payload whose files are in `folder` (cut to its
    bounds unless it is already), unless the folder holds that very record."""
    record = review if bounded_already else bounded(review)[0]
    text = json.dumps(record, ensure_ascii=False)
    path = os.path.join(folder, RECORD)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except (OSError, ValueError):
        pass
    write_atomically(path, text)


def read(folder: str) -> dict[str, Any]:
    with open(os.path.join(folder, RECORD), encoding="utf-8") as f:
        return cast(dict[str, Any], json.load(f))


# A review in Reviews: its folder, its folder and fields standing over its record's, or the
# record itself.
ReviewItem = str | tuple[str, dict[str, Any]] | dict[str, Any]


class Reviews:
    """The reviews of a campaign in order, each read from its folder when it is reached.
    An item is a folder, a (folder, fields) pair whose fields stand over the record's, or a
    record already in memory (a payload whose folder could not be written)."""

    def __init__(self, items: Iterable[ReviewItem]) -> None:
        self._items = list(items)

    def __len__(self) -> int:
        return len(self._items)

    def __iter__(self) -> Iterator[dict[str, Any]]:
        for index in range(len(self._items)):
            yield self[index]

    def __getitem__(self, index: int) -> dict[str, Any]:
        item = self._items[index]
        if isinstance(item, str):
            return read(item)
        if isinstance(item, tuple):
            return dict(read(item[0]), **item[1])
        return item
