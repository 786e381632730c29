"""Shards of a review, for a CI system's parallel jobs: `--shard K/N` reviews the K-th of N
equal parts of the campaign's payloads (by sorted name), and

    scripts/preview --merge OUT DIR...

joins the shards' reviews (each DIR one shard's --out) into OUT: one index.html,
summary.json and junit.xml, the same as one review of the whole campaign would write, with
every payload's folder (hard-linked where OUT is on the shards' file system, copied
otherwise).

A shard's review holds shard.json beside its summary: which shard of how many it is, the
campaign's size and each of its payloads' place in the campaign, so that the merge puts
them back in the campaign's order and finds a shard that is missing or given twice.
"""

import json
import os
import re
import shutil
import sys

from . import page as preview_page
from . import records as preview_records
from .exit_status import ReviewExit

SHARD_FILE = "shard.json"
FORMAT = "campaign-review-shard/1"


def shard_argument(text):
    """K/N with 1 <= K <= N, as (K, N); for argparse."""
    import argparse
    match = re.fullmatch(r"([1-9][0-9]*)/([1-9][0-9]*)", text)
    if not match or int(match.group(1)) > int(match.group(2)):
        raise argparse.ArgumentTypeError(
            f"{text!r} is not K/N with 1 <= K <= N (for example 2/4: the second of four parts)")
    return int(match.group(1)), int(match.group(2))


def shard_part(payloads, k, n):
    """The indices (in campaign order) of the K-th of N parts of `payloads`: the payloads
    sorted by name, cut into N runs whose sizes differ by at most one."""
    by_name = sorted(range(len(payloads)), key=lambda i: (payloads[i].name, i))
    count = len(by_name)
    return sorted(by_name[(k - 1) * count // n:k * count // n])


def write_shard(out, shard, campaign, folders, positions, started):
    record = {"format": FORMAT, "shard": shard[0], "of": shard[1], "payloads": campaign,
              "folders": folders, "positions": positions, "started": started}
    preview_records.write_atomically(os.path.join(out, SHARD_FILE), json.dumps(record, indent=1))


class MergeError(Exception):
    pass


def _read_json(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except OSError as e:
        raise MergeError(f"{path}: {what} cannot be read: {e.strerror}") from None
    except ValueError as e:
        raise MergeError(f"{path}: {what} is not valid JSON: {e}") from None


def _shards(dirs):
    """Each shard's record, summary and folder, checked against the others."""
    shards = []
    for folder in dirs:
        record = _read_json(os.path.join(folder, SHARD_FILE),
                            "the shard record (made by scripts/preview --shard K/N)")
        if not isinstance(record, dict) or record.get("format") != FORMAT:
            raise MergeError(f"{os.path.join(folder, SHARD_FILE)}: not a shard record of this review")
        summary = _read_json(os.path.join(folder, "summary.json"), "the shard's summary")
        shards.append((folder, record, summary))
    first = shards[0]
    for folder, record, summary in shards[1:]:
        for field in ("of", "payloads"):
            if record.get(field) != first[1].get(field):
                raise MergeError(f"{folder} is a shard of another review than {first[0]}: its "
                                 f"{field} is {record.get(field)}, not {first[1].get(field)}")
        for field in ("devices", "appearances", "strict"):
            if summary.get(field) != first[2].get(field):
                raise MergeError(f"{folder} was reviewed with other {field} than {first[0]}")
    given = {}
    for folder, record, _ in shards:
        if record["shard"] in given:
            raise MergeError(f"shard {record['shard']}/{record['of']} is given twice: "
                             f"{given[record['shard']]} and {folder}")
        given[record["shard"]] = folder
    missing = [str(k) for k in range(1, first[1]["of"] + 1) if k not in given]
    if missing:
        raise MergeError(f"shard(s) {', '.join(missing)} of {first[1]['of']} are missing: "
                         "the merge would not be the whole campaign")
    return shards


def _link_tree(source, target):
    if os.path.isdir(target):
        shutil.rmtree(target)
    for directory, subdirs, files in os.walk(source):
        subdirs.sort()
        into = os.path.join(target, os.path.relpath(directory, source))
        os.makedirs(into, exist_ok=True)
        for name in files:
            try:
                os.link(os.path.join(directory, name), os.path.join(into, name))
            except OSError:
                shutil.copy2(os.path.join(directory, name), os.path.join(into, name))


def merge(out, dirs):
    shards = _shards(dirs)
    placed = {}
    for folder, record, summary in shards:
        entries = {p["folder"]: p for p in summary.get("payloads") or []}
        for name, position in zip(record["folders"], record["positions"]):
            if position in placed:
                raise MergeError(f"{folder}: payload {position + 1} of the campaign is also in "
                                 f"{placed[position][0]}")
            placed[position] = (folder, name, entries.get(name))
    if sorted(placed) != list(range(shards[0][1]["payloads"])):
        raise MergeError("the shards do not hold every payload of the campaign once")
    os.makedirs(out, exist_ok=True)
    items = []
    for position in sorted(placed):
        folder, name, entry = placed[position]
        source = os.path.join(folder, name)
        if os.path.isfile(os.path.join(source, preview_records.RECORD)):
            _link_tree(source, os.path.join(out, name))
            # The payload's own time, as its shard's summary has it.
            items.append((os.path.join(out, name), {"seconds": (entry or {}).get("seconds", 0.0)}))
        elif entry is not None:
            # A payload whose review could not be written has its summary entry only.
            items.append(dict(entry, service=None, runs=[], trace=[], hostMessages=[]))
        else:
            raise MergeError(f"{source}: the payload's review record is missing")
    first = shards[0][2]
    # The shards ran side by side: the whole took as long as the longest, from the first start.
    started = min((r.get("started") for _, r, _ in shards if isinstance(r.get("started"), (int, float))),
                  default=None)
    seconds = max((s.get("seconds", 0.0) for _, _, s in shards), default=0.0)
    return preview_page.write_review(out, preview_records.Reviews(items), first["devices"],
                                     first["appearances"], first["strict"], started=started,
                                     seconds=seconds)


def main(argv):
    if len(argv) < 2 or any(a.startswith("-") for a in argv):
        print("Usage: scripts/preview --merge OUT DIR...  (each DIR a review made with "
              "--shard K/N)", file=sys.stderr)
        return ReviewExit.USAGE
    out, dirs = os.path.abspath(argv[0]), [os.path.abspath(d) for d in argv[1:]]
    if out in dirs:
        print(f"scripts/preview: --merge: {out} is one of the shards; merge into another folder",
              file=sys.stderr)
        return ReviewExit.USAGE
    try:
        summary = merge(out, dirs)
    except MergeError as e:
        print(f"scripts/preview: --merge: {e}", file=sys.stderr)
        return ReviewExit.INPUT
    except OSError as e:
        print(f"scripts/preview: --merge: {out}: the merged review cannot be written: "
              f"{e.strerror}", file=sys.stderr)
        return ReviewExit.OUTPUT_FOLDER
    totals = summary["totals"]
    print(f"Merged {len(dirs)} shard(s): {totals['payloads']} payload(s), {totals['errors']} "
          f"error(s), {totals['warnings']} warning(s)")
    print(f"  {os.path.join(out, 'index.html')}")
    return summary["status"]
