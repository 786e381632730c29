#!/usr/bin/env python3
"""Fuzz target of the campaign review's payload intake (campaign_review.inputs and the
escaping of campaign_review.text), which is Python: a libFuzzer target would have to embed
the interpreter to reach it, so this driver does what scripts/fuzz's targets do in the
review's own language.

An input is bytes that describe a folder of files, so that a byte mutation makes another
folder: records of [kind][name length][name bytes][size][...], where a kind is a payload
file, a FIFO, a link to /dev/zero, a link out of the folder (to a file whose text must never
be read), a link to an earlier entry, a subfolder (later entries go in it), an oversized
sparse file, an earlier review's output folder, or a link to the folder itself (a loop).
Names are raw bytes (not UTF-8, line feeds, bidirectional controls), "/" and NUL aside.

Each input: the folder is made in a temporary directory and handed to collect() under a
10 s alarm; the properties are those the review relies on: no exception but InputError, no
hang, nothing read through a link out of the folder or from a device, every payload within
the review's bound, every name and note one safe line (no control, line or bidirectional
character, valid UTF-8), summary-like JSON and a junit document of the names that parse
back, and folder names that are unique, plain and none of the review's own files.

    review_intake_fuzz.py replay PATH...              every file (or file in a folder) once
    review_intake_fuzz.py fuzz SECONDS CORPUS ARTIFACTS
                                                      mutates the corpus for SECONDS; an
                                                      input that breaks a property is written
                                                      to ARTIFACTS and the exit status is 1

With tools/ on PYTHONPATH (as scripts/fuzz and CTest run it). This is random mutation of the seeds, not coverage-guided fuzzing: the inputs are small
trees, and the seeds hold every kind of entry.
"""

import json
import os
import signal
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from campaign_review import inputs
from campaign_review import output_folder
from campaign_review import text

import review_fuzz_driver as driver
from review_fuzz_driver import PropertyBroken, check

SECRET = b"SECRET-OF-THE-HOST"
KINDS = ("file", "fifo", "devzero", "outside", "inside", "folder", "oversized", "review",
         "loop")
UNSAFE = set(range(0x20)) | set(range(0x7F, 0xA0)) | {0x2028, 0x2029, 0x061C, 0x200E, 0x200F} \
    | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A)) | set(range(0xD800, 0xE000))
TIME_LIMIT = 10


def build_tree(data, top, outside):
    """Makes the folder that `data` describes under `top`."""
    entries = []
    current = top
    i = 0
    while i + 2 <= len(data) and len(entries) < 32:
        kind = KINDS[data[i] % len(KINDS)]
        suffix = (b".json", b".apns", b".txt", b"")[(data[i] >> 4) % 4]
        length = data[i + 1] % 48
        name = data[i + 2:i + 2 + length].replace(b"/", b"_").replace(b"\0", b"_") or b"x"
        if name in (b".", b".."):
            name = b"x"
        i += 2 + length
        size = data[i] if i < len(data) else 0
        i += 1
        path = os.path.join(current, name + suffix)
        if os.path.lexists(path):
            continue
        try:
            if kind == "file":
                with open(path, "wb") as f:
                    f.write(data[i:i + size])
                i += size
            elif kind == "fifo":
                os.mkfifo(path)
            elif kind == "devzero":
                os.symlink(b"/dev/zero", path)
            elif kind == "outside":
                os.symlink(outside, path)
            elif kind == "inside" and entries:
                os.symlink(os.path.relpath(entries[size % len(entries)], os.path.dirname(path)),
                           path)
            elif kind == "folder":
                os.mkdir(path)
                current = path
            elif kind == "oversized":
                with open(path, "wb") as f:
                    f.write(b"{")
                    f.truncate(inputs.MAX_PAYLOAD_BYTES + 1 + size)
            elif kind == "review":
                os.mkdir(path)
                with open(os.path.join(path, os.fsencode(output_folder.PAYLOAD_MARKER)), "w") as f:
                    f.write("x")
                with open(os.path.join(path, b"payload.json"), "wb") as f:
                    f.write(SECRET)
            elif kind == "loop":
                os.symlink(top, path)
            else:
                continue
        except OSError:
            continue  # a name the file system refuses (too long): not this input's point
        entries.append(path)
    return entries


def safe_line(line, what):
    check(isinstance(line, str), f"{what} is not text")
    check(not any(ord(c) in UNSAFE for c in line), f"{what} holds an unsafe character: {line!r}")
    line.encode("utf-8")  # raises on a lone surrogate


def on_alarm(signum, frame):
    raise PropertyBroken(f"collect() did not return within {TIME_LIMIT} s (a hang)")


def one_input(data):
    with tempfile.TemporaryDirectory(prefix="review-intake.") as work:
        work = os.fsencode(work)
        outside = os.path.join(work, b"secret.json")
        with open(outside, "wb") as f:
            f.write(SECRET)
        top = os.path.join(work, b"in")
        os.mkdir(top)
        build_tree(data, top, outside)
        out = os.path.join(top, b"review")
        notes = []
        signal.signal(signal.SIGALRM, on_alarm)
        signal.alarm(TIME_LIMIT)
        try:
            payloads = inputs.collect([os.fsdecode(top)], skip=[os.fsdecode(out)],
                                      notes=notes)
        except inputs.InputError as e:
            safe_line(str(e), "the input error")
            return
        finally:
            signal.alarm(0)
        real_top = os.path.realpath(top)
        for payload in payloads:
            safe_line(payload.name, "a payload's name")
            safe_line(payload.shown_path, "a payload's path")
            check(os.path.realpath(payload.path).startswith(os.fsdecode(real_top) + os.sep),
                  f"{payload.name} is read from outside the folder")
            check(SECRET not in payload.data, f"{payload.name} holds what a link out led to")
            check(len(payload.data) <= inputs.MAX_PAYLOAD_BYTES,
                  f"{payload.name} is over the review's bound")
            if payload.unreadable:
                safe_line(payload.unreadable, "a reason")
                check(payload.data == b"", "an unreadable payload has bytes")
        for note in notes:
            safe_line(note, "a note")
        names = inputs.folder_names(payloads, taken=output_folder.OWN_FILES)
        check(len(set(names)) == len(names), f"folder names clash: {names}")
        for name in names:
            check(name not in output_folder.OWN_FILES and name not in (".", ".."),
                  f"folder name {name!r} is one of the review's own")
            check(all(c.isascii() and (c.isalnum() or c in "._-") for c in name),
                  f"folder name {name!r} is not plain")
        document = json.dumps({"payloads": [{"name": p.name, "source": p.shown_path}
                                             for p in payloads], "skipped": notes},
                              ensure_ascii=False).encode("utf-8")
        json.loads(document)
        suite = ElementTree.Element("testsuite")
        for payload in payloads:
            case = ElementTree.SubElement(suite, "testcase", {"name": payload.name})
            if payload.unreadable:
                ElementTree.SubElement(case, "failure", {"message": payload.unreadable})
        ElementTree.fromstring(ElementTree.tostring(suite, encoding="utf-8"))
        # The one escaping function: whatever the name, one safe line, and a quoted form
        # that keeps its quotes.
        for given in [os.fsdecode(data), data.decode("latin-1")]:
            safe_line(text.escaped(given), "escaped text")
            quoted = text.quoted(given)
            safe_line(quoted, "quoted text")
            check(quoted.startswith('"') and quoted.endswith('"'), "quoted text lost a quote")


INTERESTING = [b"\xff", b"\n", b"\r", b"\x1b", b"\xe2\x80\xae", b"\xe2\x80\xa8", b"\xc2\x85",
               b".json", b"..", b"\x7f", b"\xed\xa0\x80", b"\"", b"\\"]


def mutate(data, corpus, rng):
    return driver.mutate(data, corpus, rng, INTERESTING, 48, 4096)


def main(argv):
    if len(argv) >= 2 and argv[0] == "replay":
        return driver.replay(argv[1:], one_input)
    if len(argv) == 4 and argv[0] == "fuzz" and argv[1].isdigit():
        return driver.fuzz(int(argv[1]), argv[2], argv[3], one_input, mutate)
    print(__doc__.split("\n\n")[-2], file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
