"""Each payload's review record, kept on disk beside its files (review.json) rather than in
memory, so that a review of any number of payloads holds only what its summary needs, and
each of a payload's records cut to a bound, so that one oversized payload cannot fill the
disk or the page: its texts are shown in full where the page shows them only up to
STRING_LIMIT characters.

A record and the files beside it are read back later (from the cache, a shard another job
made), and by then they are outside input: check_record holds a record to the form this
review writes, and link_or_copy puts a file in place without following a link.
"""

from __future__ import annotations

import errno
import json
import os
import re
import shutil
import stat
from dataclasses import dataclass, field
from typing import Any, Iterable, Iterator, cast

from .text import escaped

# A JSON object as the programs and the review's records hold it.
JSONObject = dict[str, Any]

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


def write_atomically(path: str, data: str | bytes, mode: int | None = None) -> None:
    """Writes `data` (text as UTF-8, or bytes) to `path` whole: beside it as PATH.part, then
    renamed over it, so that a reader sees the old file or the new one, never half of one.
    A write that fails (a full disk) leaves no .part, and the old file as it was. `mode`:
    the new file's permissions (those of the file it replaces, say)."""
    part = path + ".part"
    try:
        with open(part, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)
            if mode is not None:
                os.fchmod(f.fileno(), mode)
        os.replace(part, path)
    except BaseException:
        try:
            os.unlink(part)
        except OSError:
            pass
        raise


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
FOR_FINDINGS = ("payload", "port")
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


# The reviews a document is made of: read from their folders as they are reached, or held.
ReviewSequence = Reviews | list[JSONObject]


# -- what is read back ------------------------------------------------------------------------

# A name the review gives a folder or file of its own (inputs.folder_names, the devices'
# slugs): one plain path component.
_PLAIN = re.compile(r"[A-Za-z0-9._-]{1,255}")
_CODE = re.compile(r"[a-z][a-z0-9-]{0,63}")
SEVERITIES = ("error", "warning", "info")
PICTURE_KINDS = ("banner", "notification")
# No device's picture is larger on a side (the largest screen's expanded notification at 3x
# is under 3000 pixels); PictureCompare's kMaxPictureSide is the same bound.
MAX_PICTURE_SIDE = 4096


class RecordError(ValueError):
    """A record read back that is not of the form the review writes; the message says how."""


def is_plain_name(name: object) -> bool:
    """Whether `name` is one plain path component: letters, digits, ".", "_" and "-", and
    not "." or ".."."""
    return isinstance(name, str) and bool(_PLAIN.fullmatch(name)) and name not in (".", "..")


def is_plain_path(path: object) -> bool:
    """Whether `path` is a relative path of plain components (a file below a folder)."""
    return isinstance(path, str) and all(is_plain_name(p) for p in path.split("/"))


def _is_own_text(value: object) -> bool:
    # What the review writes of any text it did not write itself is escaped already.
    return isinstance(value, str) and escaped(value) == value


def _texts(record: dict[str, Any], key: str, where: str) -> None:
    value = record.get(key)
    if value is None:
        return
    if not isinstance(value, list) or not all(_is_own_text(v) for v in value):
        raise RecordError(f"{where}{key} is not a list of the review's own lines")


def check_record(record: object, folder: str | None = None) -> None:
    """Raises RecordError unless `record` has the form of a payload's review record as this
    review writes it: its folder (`folder`, when given) and every picture one plain
    relative path below it, severities of the table and codes of the review's form, and
    every message and line escaped as the review escapes them. What the page shows of the
    service program's record (the displayed texts) is escaped where it is shown."""
    if not isinstance(record, dict):
        raise RecordError("the record is not a JSON object")
    name = record.get("folder")
    if not is_plain_name(name) or (folder is not None and name != folder):
        raise RecordError(f"its folder {escaped(name)!s} is not the plain name "
                          f"{escaped(folder) if folder else 'of a folder'}")
    for key in ("name", "source"):
        if not _is_own_text(record.get(key)):
            raise RecordError(f"its {key} is not text as the review shows it")
    if record.get("note") is not None and not _is_own_text(record["note"]):
        raise RecordError("its note is not text as the review shows it")
    if not isinstance(record.get("findings"), list):
        raise RecordError("its findings are not a list")
    for key in ("trace", "hostMessages", "crashed", "discardedDownloads"):
        _texts(record, key, "its ")
    findings = record.get("findings", [])
    if not isinstance(findings, list):
        raise RecordError("its findings are not a list")
    for finding in findings:
        if not isinstance(finding, dict) or finding.get("severity") not in SEVERITIES \
                or not isinstance(finding.get("code"), str) or not _CODE.fullmatch(finding["code"]) \
                or not _is_own_text(finding.get("message")):
            raise RecordError("a finding is not of the review's form (a severity of "
                              f"{', '.join(SEVERITIES)}, a code, an escaped message)")
        devices = finding.get("devices")
        if devices != "all" and not (isinstance(devices, list) and all(
                _is_own_text(d) or isinstance(d, dict) and all(_is_own_text(v) for v in d.values())
                for d in devices)):
            raise RecordError("a finding's devices are not of the review's form")
    runs = record.get("runs", [])
    if not isinstance(runs, list):
        raise RecordError("its runs are not a list")
    for run in runs:
        if not isinstance(run, dict) or not is_plain_name(run.get("slug")) \
                or not is_plain_name(run.get("appearance")) \
                or run.get("folder") != f"{run['slug']}-{run['appearance']}" \
                or not _is_own_text(run.get("device")) or not isinstance(run.get("pictures"), list):
            raise RecordError("a run is not of the review's form (a device, its screen's "
                              "folder, its pictures)")
        _texts(run, "contentMessages", "a run's ")
        for key in ("bannerStatus", "contentStatus"):
            if run.get(key) is not None and type(run[key]) is not int:
                raise RecordError(f"a run's {key} is not a number")
        for picture in run["pictures"]:
            if not isinstance(picture, dict) or picture.get("kind") not in PICTURE_KINDS \
                    or picture.get("file") != f"{name}/{run['folder']}/{picture['kind']}.png" \
                    or not all(type(picture.get(k)) is int and 0 < picture[k] <= MAX_PICTURE_SIDE
                               for k in ("width", "height")) \
                    or type(picture.get("scale")) not in (int, float) \
                    or not 0 < picture["scale"] <= 4:
                raise RecordError("a picture is not its screen's, one plain path below the "
                                  "payload's folder, of a picture's size")


class NotAFile(OSError):
    """A link, a folder or a device where a file should be: refused, never followed."""


class FileTooLarge(OSError):
    """A file larger than what it is read for may be."""


def read_regular_file(path: str, limit: int) -> bytes:
    """The bytes of the regular file at `path`, read as outside input: opened without
    following a link (ELOOP) or blocking on a FIFO, NotAFile for anything but a regular
    file, FileTooLarge past `limit` bytes."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    with open(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise NotAFile(errno.EINVAL, "not a regular file", path)
        data = f.read(limit + 1)
    if len(data) > limit:
        raise FileTooLarge(errno.EFBIG, f"larger than {limit} bytes", path)
    return data


def link_or_copy(source: str, target: str, link: bool = True) -> None:
    """Puts the regular file `source` at `target` (which must not exist): a hard link where
    both are on one file system (unless `link` is False), a copy otherwise; a link or
    anything but a regular file at `source` raises NotAFile and is never followed."""
    st = os.lstat(source)
    if not stat.S_ISREG(st.st_mode):
        raise NotAFile(errno.EINVAL, "a link or not a regular file, which the review does "
                       "not follow", source)
    if link:
        try:
            # Without following: what is linked is the entry itself, even if it changed since.
            os.link(source, target, follow_symlinks=False)
            return
        except OSError as e:
            if e.errno not in (errno.EXDEV, errno.EPERM, errno.EMLINK, errno.ENOTSUP):
                raise
    fd = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise NotAFile(errno.EINVAL, "not a regular file", source)
        out = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                      | os.O_CLOEXEC, 0o644)
        with open(fd, "rb", closefd=False) as reader, open(out, "wb") as writer:
            shutil.copyfileobj(reader, writer, 1 << 20)
    finally:
        os.close(fd)


def copy_tree(source: str, target: str) -> None:
    """Puts every file below the folder `source` below `target` (made new) with
    link_or_copy; a link anywhere below `source`, or anything but files and folders,
    raises NotAFile naming it."""
    os.makedirs(target)
    with os.scandir(source) as listed:
        entries = sorted(listed, key=lambda e: str(e.name))
    for entry in entries:
        into = os.path.join(target, entry.name)
        if entry.is_symlink():
            raise NotAFile(errno.ELOOP, "a link, which the review does not follow", entry.path)
        if entry.is_dir(follow_symlinks=False):
            copy_tree(entry.path, into)
        else:
            link_or_copy(entry.path, into)


@dataclass
class Run:
    """One screen's run of the drawing programs on a payload: the device and appearance,
    each program's status, the content program's record as this screen shows it, the
    render reports and the pictures drawn (each its kind, file below the review folder,
    pixel size and the device's scale)."""

    device: str
    slug: str
    appearance: str
    banner_status: int | None
    content_status: int | None
    content: Any = None
    content_messages: list[str] = field(default_factory=list)
    reports: JSONObject = field(default_factory=dict)
    pictures: list[JSONObject] = field(default_factory=list)

    @property
    def folder(self) -> str:
        return f"{self.slug}-{self.appearance}"

    def to_json(self) -> JSONObject:
        return {"device": self.device, "slug": self.slug, "appearance": self.appearance,
                "folder": self.folder, "bannerStatus": self.banner_status,
                "contentStatus": self.content_status, "content": self.content,
                "contentMessages": self.content_messages,
                # What each picture's labels were given and show (the render reports).
                "reports": self.reports, "pictures": self.pictures}

    @classmethod
    def from_json(cls, value: Any, review_folder: str) -> Run:
        """A run as a record of the payload folder `review_folder` holds it, checked as
        every record read back is (check_record); RecordError when it is not one."""
        check_record({"folder": review_folder, "name": "", "source": "", "findings": [],
                      "runs": [value]}, review_folder)
        return cls(value["device"], value["slug"], value["appearance"], value.get("bannerStatus"),
                   value.get("contentStatus"), value.get("content"),
                   list(value.get("contentMessages") or []), dict(value.get("reports") or {}),
                   list(value["pictures"]))


@dataclass
class Review:
    """A payload's review record, in one form wherever it is made (the programs run, the
    file unreadable, the payload's folder unwritable): what the payload's file is, what the
    programs recorded and did, and what the review found."""

    name: str
    source: str
    folder: str
    note: str | None = None
    relative_name: str | None = None
    payload_bytes: int = 0
    payload: JSONObject | None = None
    extension_categories: list[str] = field(default_factory=list)
    json_error: JSONObject | None = None
    service: JSONObject | None = None
    service_status: int | None = None
    raised_limit: int | None = None
    trace: list[str] = field(default_factory=list)
    host_messages: list[str] = field(default_factory=list)
    runs: list[JSONObject] = field(default_factory=list)
    findings: list[JSONObject] = field(default_factory=list)
    crashed: list[str] = field(default_factory=list)

    _KEYS = {"name": "name", "source": "source", "folder": "folder", "note": "note",
             "relativeName": "relative_name", "payloadBytes": "payload_bytes",
             "payload": "payload", "extensionCategories": "extension_categories",
             "jsonError": "json_error", "service": "service", "serviceStatus": "service_status",
             "raisedLimit": "raised_limit", "trace": "trace", "hostMessages": "host_messages",
             "runs": "runs", "findings": "findings", "crashed": "crashed"}

    def to_json(self) -> JSONObject:
        return {key: getattr(self, name) for key, name in self._KEYS.items()}

    @classmethod
    def from_json(cls, value: Any) -> Review:
        """A review record read back (a cache entry's, a shard's), checked as outside input
        (check_record); RecordError when it is not one. What the record holds beside the
        review's own fields (the seconds it took, what a comparison added) is left out."""
        check_record(value)
        fields = {name: value[key] for key, name in cls._KEYS.items() if key in value}
        return cls(**fields)
