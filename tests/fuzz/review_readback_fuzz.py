#!/usr/bin/env python3
"""Fuzz target of what the campaign review reads back that a review wrote earlier (a shard
for --merge, a cache entry, an approved set's manifest), which is Python: random mutation
of its seeds, as review_intake_fuzz.py does for the payload intake.

An input is bytes: [target][document][0xFF 0x00][tree]. The target (shard, cache entry or
approved set) takes a working folder of that kind, made from the review's own form; the
document, mutated, replaces its record (shard.json, the payload's review.json, the
summary's entry, entry.json or approved-pictures.manifest, by the target byte); the tree
adds entries beside it: records of [kind][name length][name][size][...], a kind being a
file, a link out of the folder (to a file whose bytes must never be copied), a link to a
folder outside, a link to an earlier entry, a subfolder, or a FIFO. Names are raw bytes
("/" and NUL aside), ".." and hostile names among them.

Each input runs the review's own reading of it in this process under a 10 s alarm: for a
shard, shards.main (--merge OUT SHARD); for a cache entry, Cache.lookup and restore into a
payload's folder; for an approved set, ApprovedSet and an approval of it. The properties:
no exception but the review's own refusals (a traceback is a fault), nothing written
outside the folders the review writes (a folder beside them keeps its state), no link
followed (the secret's bytes never appear in what the review wrote), and what the merge
writes is one safe document each (junit.xml parses, no control or direction character).

    review_readback_fuzz.py replay PATH...              every file (or file in a folder) once
    review_readback_fuzz.py fuzz SECONDS CORPUS ARTIFACTS
    review_readback_fuzz.py seeds FOLDER                 writes the seed inputs
"""

import contextlib
import io
import json
import os
import signal
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from campaign_review import baseline, cache, records, shards

import review_fuzz_driver as driver
from review_fuzz_driver import PropertyBroken, check

SECRET = b"SECRET-OF-THE-HOST"
TARGETS = ("shard.json", "review.json", "summary.json", "entry.json", "manifest")
KINDS = ("file", "link-out", "link-folder-out", "link-inside", "folder", "fifo")
SEPARATOR = b"\xff\x00"
TIME_LIMIT = 10
KEY = "ab" * 32
# What no document of the review shows raw.
UNSAFE = set(range(0x20)) - {0x09, 0x0A, 0x0D} | {0x7F, 0x2028, 0x2029, 0x202E, 0xFFFE, 0xFFFF}


def review_record(folder="a"):
    return {"name": "a.json", "source": "/campaign/a.json", "folder": folder, "note": None,
            "findings": [{"severity": "warning", "code": "no-title", "message": "no title",
                          "devices": "all"}],
            "trace": ["[quorvex] Push with mutable content received."], "hostMessages": [],
            "runs": [{"device": "iPhone 15", "slug": "iphone-15", "appearance": "light",
                      "folder": "iphone-15-light", "bannerStatus": 0, "contentStatus": 0,
                      "pictures": [{"kind": "banner", "file": f"{folder}/iphone-15-light/banner.png",
                                    "width": 2, "height": 2, "scale": 3}]}]}


def documents():
    """The review's own form of each record, as the seeds hold them."""
    summary = {"devices": [{"name": "iPhone 15", "slug": "iphone-15"}], "appearances": ["light"],
               "strict": False, "seconds": 1.0,
               "payloads": [dict(review_record(), seconds=0.5, errors=0, warnings=1, info=0)]}
    return {
        "shard.json": {"format": shards.FORMAT, "shard": 1, "of": 1, "payloads": 1,
                       "campaign": "c" * 64, "folders": ["a"], "positions": [0], "started": 1.0},
        "review.json": review_record(),
        "summary.json": summary,
        "entry.json": {"format": cache.FORMAT, "key": KEY,
                       "files": [["review.json", 10, 1], ["iphone-15-light/banner.png", 4, 2]],
                       "review": review_record()},
        "manifest": {"version": 1, "contexts": {"x": {"devices": [], "fonts": []}},
                     "payloads": [{"name": "a", "folder": "a", "context": "x"}]},
    }


def build_tree(data, top, secret, outside):
    """Adds the entries that `data` describes below `top`."""
    top, secret, outside = os.fsencode(top), os.fsencode(secret), os.fsencode(outside)
    entries = []
    current = top
    i = 0
    while i + 2 <= len(data) and len(entries) < 24:
        kind = KINDS[data[i] % len(KINDS)]
        length = data[i + 1] % 32
        name = data[i + 2:i + 2 + length].replace(b"/", b"_").replace(b"\0", b"_") or b"x"
        i += 2 + length
        size = data[i] if i < len(data) else 0
        i += 1
        if name == b".":
            name = b"x"
        path = os.path.join(current, name)
        if name == b".." or os.path.lexists(path):
            continue
        try:
            if kind == "file":
                with open(path, "wb") as f:
                    f.write(data[i:i + size])
                i += size
            elif kind == "link-out":
                os.symlink(secret, path)
            elif kind == "link-folder-out":
                os.symlink(outside, path)
            elif kind == "link-inside" and entries:
                os.symlink(entries[size % len(entries)], path)
            elif kind == "folder":
                os.mkdir(path)
                current = path
            elif kind == "fifo":
                os.mkfifo(path)
            else:
                continue
        except OSError:
            continue
        entries.append(path)


def state(top):
    found = {}
    for directory, subdirs, files in os.walk(top):
        for name in subdirs + files:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            found[path] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return found


def secret_free(top):
    for directory, _, files in os.walk(top):
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                check(SECRET not in f.read(), f"{path} holds what a link out led to")


def safe_document(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    bad = [c for c in text if ord(c) in UNSAFE or 0xD800 <= ord(c) < 0xE000]
    check(not bad, f"{path} holds {bad[:3]!r} raw")
    if path.endswith(".xml"):
        ElementTree.fromstring(text.encode("utf-8"))
    if path.endswith(".json"):
        json.loads(text)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def own(document):
    return json.dumps(document).encode()


def run_shard(work, target, document, tree, secret, outside):
    shard = os.path.join(work, "shard")
    docs = documents()
    write(os.path.join(shard, "shard.json"), own(docs["shard.json"]))
    write(os.path.join(shard, "summary.json"), own(docs["summary.json"]))
    write(os.path.join(shard, "a", "review.json"), own(docs["review.json"]))
    write(os.path.join(shard, "a", ".campaign-review-payload"), b"x")
    write(os.path.join(shard, "a", "iphone-15-light", "banner.png"), b"\x89PNG")
    write(os.path.join(shard, {"shard.json": "shard.json", "summary.json": "summary.json"}.get(
        target, os.path.join("a", "review.json"))), document)
    build_tree(tree, shard if tree[:1] < b"\x80" else os.path.join(shard, "a"), secret, outside)
    out = os.path.join(work, "out")
    err = io.StringIO()
    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
        status = shards.main([out, shard])
    check(status in (0, 1, 2, 64, 73), f"--merge gave {status}")
    if status == 2:
        check(not os.path.exists(os.path.join(out, "summary.json")), "a refused merge wrote")
    for line in err.getvalue().splitlines():
        check(not any(ord(c) in UNSAFE for c in line), f"a raw control in {line!r}")
    if os.path.isdir(out):
        secret_free(out)
        for name in ("index.html", "summary.json", "junit.xml"):
            if os.path.exists(os.path.join(out, name)):
                safe_document(os.path.join(out, name))


def run_cache(work, document, tree, secret, outside):
    folder = os.path.join(work, "cache")
    entry = os.path.join(folder, "entries", KEY[:2], KEY)
    write(os.path.join(entry, "entry.json"), document)
    write(os.path.join(entry, "files", "review.json"), b"0123456789")
    write(os.path.join(entry, "files", "iphone-15-light", "banner.png"), b"\x89PNG")
    build_tree(tree, os.path.join(entry, "files"), secret, outside)
    kept = cache.Cache(folder, size=1 << 20)
    record = kept.lookup(KEY)
    if record is not None:
        records.check_record(record["review"])
        target = os.path.join(work, "out", "a")
        kept.restore(record, target)
        if os.path.isdir(target):
            secret_free(target)
    kept.trim()


def run_manifest(work, document, tree, secret, outside):
    approved = os.path.join(work, "set")
    write(os.path.join(approved, baseline.MANIFEST), document)
    write(os.path.join(approved, "a", "iphone-15-light", "banner.png"), b"\x89PNG")
    build_tree(tree, approved if tree[:1] < b"\x80" else os.path.join(approved, "a"), secret, outside)
    try:
        held = baseline.ApprovedSet(approved)
    except baseline.BaselineError as e:
        check(not any(ord(c) in UNSAFE for c in str(e)), f"a raw control in {e}")
        return
    for note in held.notes:
        check(not any(ord(c) in UNSAFE for c in note), f"a raw control in {note!r}")
    for path in held.pictures.values():
        check(not os.path.islink(path), f"{path}: a link taken for a picture")
    context = {"build": {"libraries": {}}, "devices": [], "appearances": [], "fonts": []}
    try:
        baseline.approve(approved, os.path.join(work, "out"), [], context, {"b"})
    except baseline.BaselineError:
        return
    secret_free(approved)


def on_alarm(signum, frame):
    raise PropertyBroken(f"the input took more than {TIME_LIMIT} s (a hang)")


def one_input(data):
    target_byte, _, rest = data[:1], None, data[1:]
    target = TARGETS[target_byte[0] % len(TARGETS)] if target_byte else TARGETS[0]
    document, _, tree = rest.partition(SEPARATOR)
    with tempfile.TemporaryDirectory(prefix="review-readback.") as work:
        secret = os.path.join(work, "secret.txt")
        with open(secret, "wb") as f:
            f.write(SECRET)
        outside = os.path.join(work, "outside")
        os.makedirs(os.path.join(outside, "keep"))
        write(os.path.join(outside, "keep", "data.txt"), b"the user's")
        before = state(outside)
        signal.signal(signal.SIGALRM, on_alarm)
        signal.alarm(TIME_LIMIT)
        try:
            if target in ("shard.json", "review.json", "summary.json"):
                run_shard(work, target, document, tree, secret, outside)
            elif target == "entry.json":
                run_cache(work, document, tree, secret, outside)
            else:
                run_manifest(work, document, tree, secret, outside)
        finally:
            signal.alarm(0)
        check(state(outside) == before, "a folder beside the review's changed")


INTERESTING = [b"..", b"../", b"/etc/passwd", b"javascript:", b"\\u001b]0;x\\u0007", b"\\uffff",
               b"300000000", b"-1", b"1e309", b"[[[[[[[[", b"null", b'"', b"\\", b"\xff",
               b"\x1b", b"\xe2\x80\xae", b"true", b"{}", b"[]", b'"fatal"', b'"."']


def mutate(data, corpus, rng):
    return driver.mutate(data, corpus, rng, INTERESTING, 32, 8192)


def seeds(folder):
    """The seed inputs: each target's own document, with a tree of each kind of entry."""
    os.makedirs(folder, exist_ok=True)
    trees = {
        "plain": b"",
        "link-out": bytes([1, 6]) + b"iphone" + bytes([0]),
        "links-and-fifo": bytes([0, 4]) + b"file" + bytes([3]) + b"abc" + bytes([5, 4]) + b"fifo"
        + bytes([0, 2, 2]) + b"in" + bytes([0]) + bytes([3, 3]) + b"lnk" + bytes([0]),
        "folder-link": bytes([0x80, 1]) + b"b" + bytes([0]),
    }
    for number, (target, document) in enumerate(documents().items()):
        for label, tree in trees.items():
            data = bytes([TARGETS.index(target)]) + own(document) + SEPARATOR + tree
            with open(os.path.join(folder, f"{target.replace('.', '-')}-{label}"), "wb") as f:
                f.write(data)


def main(argv):
    if len(argv) >= 2 and argv[0] == "replay":
        return driver.replay(argv[1:], one_input)
    if len(argv) == 4 and argv[0] == "fuzz" and argv[1].isdigit():
        return driver.fuzz(int(argv[1]), argv[2], argv[3], one_input, mutate)
    if len(argv) == 2 and argv[0] == "seeds":
        seeds(argv[1])
        return 0
    print(__doc__.split("\n\n")[-1], file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
