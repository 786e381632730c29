"""The payloads a review covers: files and folders as the command line names them.

A folder stands for every *.json and *.apns file in it and below it, in path order. An
.apns file is Xcode's test push for the simulator: its "Simulator Target Bundle" key tells
the simulator which app to deliver to and is not part of what APNs sends, so it is taken
out of the payload. Everything else is delivered byte for byte as the file holds it.
"""

import json
import os
import re

PAYLOAD_SUFFIXES = (".json", ".apns")
SIMULATOR_KEY = "Simulator Target Bundle"


class InputError(Exception):
    """A path on the command line that names no payload; the message says which and why."""


class Payload:
    """One payload file: where it is, how the review names it, and its bytes to deliver."""

    def __init__(self, path, name, data, note=None):
        self.path = path          # absolute path of the file
        self.name = name          # as the review shows it: the path as given, or below its folder
        self.data = data          # bytes to deliver
        self.note = note          # what was changed on the way, or None

    @property
    def folder(self):
        return os.path.dirname(self.path)


def delivered_bytes(path, raw):
    """The bytes APNs would deliver for the file at `path` holding `raw`, and a note."""
    if not path.endswith(".apns"):
        return raw, None
    try:
        document = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return raw, None  # the service program says what is wrong with it, and where
    if not isinstance(document, dict) or SIMULATOR_KEY not in document:
        return raw, None
    del document[SIMULATOR_KEY]
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":"))
    return text.encode("utf-8"), f'the "{SIMULATOR_KEY}" key of the .apns file is left out'


def _files_below(folder):
    found = []
    for directory, subdirs, files in os.walk(folder):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(PAYLOAD_SUFFIXES):
                found.append(os.path.join(directory, name))
    return found


def collect(arguments):
    """The payloads that `arguments` name, in order, each once. Raises InputError."""
    payloads = []
    seen = set()
    for argument in arguments:
        if not os.path.exists(argument):
            raise InputError(f"{argument}: no such file or folder")
        if os.path.isdir(argument):
            files = _files_below(argument)
            if not files:
                raise InputError(f"{argument}: holds no *.json or *.apns payload")
            names = [os.path.join(argument, os.path.relpath(f, argument)) for f in files]
        else:
            files, names = [argument], [argument]
        for file, name in zip(files, names):
            real = os.path.realpath(file)
            if real in seen:
                continue
            seen.add(real)
            try:
                with open(real, "rb") as f:
                    raw = f.read()
            except OSError as e:
                raise InputError(f"{file}: cannot be read: {e.strerror}") from None
            data, note = delivered_bytes(real, raw)
            payloads.append(Payload(real, os.path.normpath(name), data, note))
    return payloads


def folder_names(payloads):
    """A folder name for each payload's files, unique within the review: the file's name
    without its suffix, with its folder's names before it where two would clash."""
    def slug(text):
        return re.sub(r"[^A-Za-z0-9._-]+", "-", text).strip("-.") or "payload"

    bases = [slug(os.path.splitext(os.path.basename(p.name))[0]) for p in payloads]
    result = []
    used = set()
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
