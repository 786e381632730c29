"""Shards of a review, for a CI system's parallel jobs: `--shard K/N` reviews the K-th of N
equal parts of the campaign's payloads (by sorted name), and

    scripts/preview --merge OUT DIR...

joins the shards' reviews (each DIR one shard's --out) into OUT: one index.html,
summary.json and junit.xml, the same as one review of the whole campaign would write, with
every payload's folder (hard-linked where OUT is on the shards' file system, copied
otherwise).

A shard's review holds shard.json beside its summary: which shard of how many it is, the
campaign's size and identity (campaign_identity) and each of its payloads' place in the
campaign, so that the merge puts them back in the campaign's order and finds a shard that
is missing, given twice or of another campaign.

A shard comes from another CI job: everything in it is outside input. Its record is held to
the form --shard writes (numbers checked against the shard's own folders before anything is
built, folder names single plain names), each payload's folder must be a folder directly
below the shard with no link in it, and each payload's record is checked as the cache's
are (records.check_record); a shard that fails is refused (exit 2) before the output
folder is touched. OUT follows the rules of --out (output_folder.py): locked, and only an
earlier review's or a new one.
"""

from __future__ import annotations

import errno
import hashlib
import json
import os
import re
import shutil
import stat
import sys
from typing import Any, Sequence

from . import page
from . import records
from .exit_status import ReviewExit
from .output_folder import OutputFolder, OutputFolderError
from .records import FileTooLarge, JSONObject, NotAFile, is_plain_name, read_regular_file

# A shard as the merge reads it: its folder, its shard record and its summary.
Shard = tuple[str, JSONObject, JSONObject]
from .text import escaped, file_name

SHARD_FILE = "shard.json"
# 2: the campaign's identity.
FORMAT = "campaign-review-shard/2"
# A shard's summary of many thousand payloads is a few megabytes.
READ_LIMIT = 256 << 20


def shard_argument(text: str) -> tuple[int, int]:
    """K/N with 1 <= K <= N, as (K, N); for argparse."""
    import argparse
    match = re.fullmatch(r"([1-9][0-9]*)/([1-9][0-9]*)", text)
    if not match or int(match.group(1)) > int(match.group(2)):
        raise argparse.ArgumentTypeError(
            f"{text!r} is not K/N with 1 <= K <= N (for example 2/4: the second of four parts)")
    return int(match.group(1)), int(match.group(2))


def shard_part(payloads: Sequence[Any], k: int, n: int) -> list[int]:
    """The indices (in campaign order) of the K-th of N parts of `payloads`: the payloads
    sorted by name, cut into N runs whose sizes differ by at most one."""
    by_name = sorted(range(len(payloads)), key=lambda i: (payloads[i].name, i))
    count = len(by_name)
    return sorted(by_name[(k - 1) * count // n:k * count // n])


def campaign_identity(payloads: Sequence[Any], options: Any) -> str:
    """The campaign's identity, which every shard of one review records: a digest of every
    payload's name and bytes (the whole campaign's, not the shard's part) and of `options`,
    the review's options that decide findings (JSON), so that shards of two campaigns of
    the same size, or of one reviewed two ways, are never merged."""
    h = hashlib.sha256(FORMAT.encode() + b"\0")
    h.update(json.dumps(options, sort_keys=True).encode() + b"\0")
    for payload in payloads:
        name = payload.name.encode("utf-8", "surrogateescape")
        h.update(b"%d\0" % len(name) + name + b"%d\0" % len(payload.data) + payload.data)
    return h.hexdigest()


def write_shard(out: str, shard: tuple[int, int], campaign: int, folders: list[str],
                positions: list[int], started: float, identity: str) -> None:
    record = {"format": FORMAT, "shard": shard[0], "of": shard[1], "payloads": campaign,
              "campaign": identity, "folders": folders, "positions": positions,
              "started": started}
    records.write_atomically(os.path.join(out, SHARD_FILE), json.dumps(record, indent=1))


class MergeError(Exception):
    """Shards that cannot be merged (exit status 2); the message says which and why."""


def _read_json(path: str, what: str) -> Any:
    """A shard's JSON document, read as outside input: a regular file (never through a
    link) within READ_LIMIT bytes."""
    shown = file_name(path)
    try:
        data = read_regular_file(path, READ_LIMIT)
    except (NotAFile, FileTooLarge):
        raise MergeError(f"{shown}: {what} is not a regular file of at most {READ_LIMIT} "
                         "bytes") from None
    except OSError as e:
        reason = "it is a link" if e.errno == errno.ELOOP else e.strerror
        raise MergeError(f"{shown}: {what} cannot be read: {reason}") from None
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise MergeError(f"{shown}: {what} is not valid JSON: {escaped(e)}") from None
    except RecursionError:
        raise MergeError(f"{shown}: {what} is nested too deep to be a shard's") from None


def _is_count(value: Any, least: int = 0) -> bool:
    return type(value) is int and value >= least


def _check_record(path: str, record: Any) -> None:
    """Raises MergeError unless `record` is a shard record of the form --shard writes."""
    shown = file_name(path)
    if not isinstance(record, dict) or record.get("format") != FORMAT:
        raise MergeError(f"{shown}: not a shard record of this review (made by scripts/preview "
                         "--shard K/N of this version)")
    if not _is_count(record.get("of"), 1) or not _is_count(record.get("shard"), 1) \
            or record["shard"] > record["of"]:
        raise MergeError(f"{shown}: \"shard\" and \"of\" are not numbers K and N with 1 <= K <= N")
    if not _is_count(record.get("payloads")):
        raise MergeError(f"{shown}: \"payloads\" is not the campaign's number of payloads")
    if not isinstance(record.get("campaign"), str) or not re.fullmatch(r"[0-9a-f]{64}", record["campaign"]):
        raise MergeError(f"{shown}: \"campaign\" is not a campaign's identity")
    folders, positions = record.get("folders"), record.get("positions")
    if not isinstance(folders, list) or not isinstance(positions, list) \
            or len(folders) != len(positions):
        raise MergeError(f"{shown}: \"folders\" and \"positions\" are not two lists of one length")
    for name in folders:
        if not is_plain_name(name):
            raise MergeError(f"{shown}: the folder name {escaped(json.dumps(name))} is not one "
                             "plain name (letters, digits, '.', '_', '-', not . or ..)")
    if len(set(folders)) != len(folders):
        raise MergeError(f"{shown}: a folder is named twice")
    for position in positions:
        if not _is_count(position) or position >= record["payloads"]:
            raise MergeError(f"{shown}: the position {escaped(json.dumps(position))} is not one "
                             f"of the campaign's {record['payloads']} payloads")


def _check_summary(path: str, summary: Any) -> None:
    """Raises MergeError unless `summary` has what the merge takes from a shard's summary in
    the form a review writes it: its payloads, its devices (each a name and a slug), its
    appearances and whether it was strict."""
    devices = summary.get("devices") if isinstance(summary, dict) else None
    appearances = summary.get("appearances") if isinstance(summary, dict) else None
    if not isinstance(summary, dict) or not isinstance(summary.get("payloads"), list) \
            or not isinstance(devices, list) or not isinstance(appearances, list) \
            or not all(isinstance(d, dict) and isinstance(d.get("name"), str)
                       and escaped(d["name"]) == d["name"] and is_plain_name(d.get("slug"))
                       for d in devices) \
            or not all(is_plain_name(a) for a in appearances) \
            or not isinstance(summary.get("strict", False), bool):
        raise MergeError(f"{file_name(path)}: not a review's summary (its payloads, devices, "
                         "appearances and strictness in the form a review writes them)")


def _check_folder(shard: str, name: str) -> bool:
    """Raises MergeError unless SHARD/NAME is a folder directly below the shard (not a link)
    holding nothing but files and folders (no link anywhere below it)."""
    path = os.path.join(shard, name)
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return False
    except OSError as e:
        raise MergeError(f"{file_name(path)}: cannot be read: {e.strerror}") from None
    if not stat.S_ISDIR(st.st_mode) or \
            os.path.dirname(os.path.realpath(path)) != os.path.realpath(shard):
        raise MergeError(f"{file_name(path)}: the payload's folder is a link or not a folder "
                         "directly below its shard; the merge follows no link")
    for directory, subdirs, files in os.walk(path):
        for entry in subdirs + files:
            below = os.path.join(directory, entry)
            mode = os.lstat(below).st_mode
            if not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
                raise MergeError(f"{file_name(below)}: a link or a special file in a shard; the "
                                 "merge follows no link and copies only files")
    return True


def _shards(dirs: Sequence[str]) -> list[Shard]:
    """Each shard's record, summary and folder, checked, and checked against the others,
    before anything is made: numbers against the shards' own folders, names as plain
    names, the campaign's identity the same in every one."""
    shards = []
    for folder in dirs:
        path = os.path.join(folder, SHARD_FILE)
        record = _read_json(path, "the shard record (made by scripts/preview --shard K/N)")
        _check_record(path, record)
        summary = _read_json(os.path.join(folder, "summary.json"), "the shard's summary")
        _check_summary(os.path.join(folder, "summary.json"), summary)
        shards.append((folder, record, summary))
    first = shards[0]
    for folder, record, summary in shards[1:]:
        if record["campaign"] != first[1]["campaign"]:
            raise MergeError(
                f"{file_name(folder)} and {file_name(first[0])} are shards of another campaign each "
                f"(identities {record['campaign'][:12]} and {first[1]['campaign'][:12]}: their "
                "payloads or the options that decide findings differ)")
        for field in ("of", "payloads"):
            if record[field] != first[1][field]:
                raise MergeError(f"{file_name(folder)} is a shard of another review than "
                                 f"{file_name(first[0])}: its {field} is {record[field]}, not "
                                 f"{first[1][field]}")
        for field in ("devices", "appearances", "strict"):
            if summary.get(field) != first[2].get(field):
                raise MergeError(f"{file_name(folder)} was reviewed with other {field} than "
                                 f"{file_name(first[0])}")
    of = first[1]["of"]
    given: dict[int, str] = {}
    for folder, record, _ in shards:
        if record["shard"] in given:
            raise MergeError(f"shard {record['shard']}/{of} is given twice: "
                             f"{file_name(given[record['shard']])} and {file_name(folder)}")
        given[record["shard"]] = folder
    if len(given) != of:
        # `of` is at most a number of shards given here when it is listed.
        if of > len(dirs) + 1:
            raise MergeError(f"{len(given)} of {of} shards are given: the merge would not be "
                             "the whole campaign")
        missing = [str(k) for k in range(1, of + 1) if k not in given]
        raise MergeError(f"shard(s) {', '.join(missing)} of {of} are missing: the merge would "
                         "not be the whole campaign")
    held = sum(len(record["folders"]) for _, record, _ in shards)
    if held != first[1]["payloads"]:
        raise MergeError(f"the shards hold {held} payload folder(s), not the campaign's "
                         f"{first[1]['payloads']}")
    return shards


def _placed(shards: list[Shard]) -> dict[int, tuple[str, str, JSONObject | None]]:
    """{campaign position: (shard, folder name, summary entry)}, every payload's record
    checked, or MergeError."""
    placed: dict[int, tuple[str, str, JSONObject | None]] = {}
    for folder, record, summary in shards:
        entries = {p.get("folder"): p for p in summary["payloads"] if isinstance(p, dict)}
        for name, position in zip(record["folders"], record["positions"]):
            if position in placed:
                raise MergeError(f"{file_name(folder)}: payload {position + 1} of the campaign is "
                                 f"also in {file_name(placed[position][0])}")
            entry = entries.get(name)
            where = os.path.join(folder, name)
            if _check_folder(folder, name):
                try:
                    records.check_record(
                        _read_json(os.path.join(where, records.RECORD), "the payload's record"),
                        name)
                except records.RecordError as e:
                    raise MergeError(f"{file_name(where)}: the payload's review record is not "
                                     f"one a review wrote: {e}") from None
            elif entry is not None:
                try:
                    records.check_record(dict(entry, runs=[]), name)
                except records.RecordError as e:
                    raise MergeError(f"{file_name(folder)}: the summary's entry of {escaped(name)} "
                                     f"is not one a review wrote: {e}") from None
            else:
                raise MergeError(f"{file_name(where)}: the payload's review record is missing")
            placed[position] = (folder, name, entry)
    return placed


def merge(out: str, dirs: Sequence[str]) -> JSONObject:
    """Joins the shards in `dirs` into the review folder `out` and gives its summary; every
    shard is checked before `out` is touched (MergeError), and `out` is taken as --out is
    (OutputFolderError)."""
    shards = _shards(dirs)
    placed = _placed(shards)
    with OutputFolder(out) as out_folder:
        return _join(out_folder, shards, placed)


def _join(out_folder: OutputFolder, shards: list[Shard],
          placed: dict[int, tuple[str, str, JSONObject | None]]) -> JSONObject:
    """Joins the checked `shards` (their payloads `placed`) into `out_folder`."""
    out = out_folder.path
    items: list[records.ReviewItem] = []
    for position in sorted(placed):
        folder, name, entry = placed[position]
        source = os.path.join(folder, name)
        seconds = (entry or {}).get("seconds", 0.0)
        seconds = seconds if type(seconds) in (int, float) else 0.0
        if os.path.isdir(source):
            target = os.path.join(out, name)
            if os.path.lexists(target):
                shutil.rmtree(target)  # an earlier merge's, as the output folder checked
            try:
                records.copy_tree(source, target)
            except records.NotAFile as e:
                raise MergeError(f"{file_name(e.filename)}: {e.strerror}") from None
            # The payload's own time, as its shard's summary has it.
            items.append((target, {"seconds": seconds}))
        else:
            # A payload whose review could not be written has its summary entry only.
            items.append(dict(entry or {}, service=None, runs=[], trace=[], hostMessages=[],
                              seconds=seconds))
    out_folder.remove_others(name for _, name, _ in placed.values())
    first = shards[0][2]
    # The shards ran side by side: the whole took as long as the longest, from the first start.
    started = min((float(r["started"]) for _, r, _ in shards
                   if type(r.get("started")) in (int, float)), default=None)
    seconds = max((s.get("seconds") for _, _, s in shards
                   if type(s.get("seconds")) in (int, float)), default=0.0)
    return page.write_review(out, records.Reviews(items), first["devices"],
                             first["appearances"], first.get("strict") is True,
                             started=started, seconds=seconds)


def main(argv: list[str]) -> int:
    if len(argv) < 2 or any(a.startswith("-") for a in argv):
        print("Usage: scripts/preview --merge OUT DIR...  (each DIR a review made with "
              "--shard K/N)", file=sys.stderr)
        return ReviewExit.USAGE
    out, dirs = os.path.abspath(argv[0]), [os.path.abspath(d) for d in argv[1:]]
    if out in dirs:
        print(f"scripts/preview: --merge: {file_name(out)} is one of the shards; merge into "
              "another folder", file=sys.stderr)
        return ReviewExit.USAGE
    try:
        summary = merge(out, dirs)
    except MergeError as e:
        print(f"scripts/preview: --merge: {e}", file=sys.stderr)
        return ReviewExit.CANNOT_RUN
    except OutputFolderError as e:
        print(f"scripts/preview: --merge: {e}", file=sys.stderr)
        return e.status
    except OSError as e:
        print(f"scripts/preview: --merge: {file_name(out)}: the merged review cannot be written: "
              f"{escaped(e.strerror or e)}", file=sys.stderr)
        return ReviewExit.CANNOT_RUN
    totals = summary["totals"]
    print(f"Merged {len(dirs)} shard(s): {totals['payloads']} payload(s), {totals['errors']} "
          f"error(s), {totals['warnings']} warning(s)")
    print(f"  {file_name(os.path.join(out, 'index.html'))}")
    return int(summary["status"])
