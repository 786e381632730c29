"""One payload's review from start to its record on disk, through the cache.

    payload --(key: cache)--> an intact entry?  yes: its files and record, no run
                                                          no: the service program, then
    a fetched attachment's bytes --(drawing key)-->      an intact entry?  yes: its drawing
                                                                           no: the drawing
    then the findings, each record file cut to its bound (records), the entry
    stored, and review.json written.

The findings are kept with the entry (the review's own code is part of the key); after a
service run that fetched the attachment they are made again from that run's record and the
entry's drawing.
"""

import os
import threading

from . import cache as preview_cache
from . import drawing as preview_draw
from . import records as preview_records


class DrawingCache:
    """The hook of review_payload between its service run and its drawing, for a payload
    whose attachment only the service program can fetch."""

    def __init__(self, cache, key):
        self._cache = cache
        self._key = key
        self.key = None
        self.hit = None

    def restore(self, review, folder):
        """The entry's runs (its files put into `folder`) when the drawing's key is stored;
        None otherwise."""
        service = review.get("service") or {}
        displayed = dict(service.get("displayed") or {})
        displayed["attachments"] = [a.get("type") for a in displayed.get("attachments") or []
                                    if isinstance(a, dict)]
        drawn_from = {"alert": service.get("alert"), "displayed": displayed,
                      "raisedLimit": review.get("raisedLimit")}
        self.key = preview_cache.drawing_key(self._key, os.path.join(folder, "downloads"),
                                             review.get("serviceStatus"), drawn_from)
        record = self._cache.lookup(self.key)
        if record is None:
            return None
        present = [rel for rel, _, _ in preview_cache._files_of(folder)]
        if not preview_cache.Cache.restore(record, folder, skip=present):
            return None
        self.hit = record
        runs = _relabelled(record["review"], review["folder"])["runs"]
        # The findings are made again, from this service run and the entry's drawing.
        preview_draw.reread(folder, runs)
        return runs


def _relabelled(review, folder):
    """A stored review as this payload's: its pictures' paths under `folder`."""
    old = review.get("folder")
    review["folder"] = folder
    for run in review.get("runs") or []:
        for picture in run.get("pictures") or []:
            file = picture.get("file", "")
            if old and file.startswith(old + "/"):
                picture["file"] = folder + file[len(old):]
    return review


class Reviewer:
    """Reviews payloads into the review folder `out`, through `cache` (None: no cache).
    `run_programs(payload, name, drawing_cache)` makes the payload's folder OUT/NAME anew,
    runs the programs there and gives (folder, review); `finish(review, folder)` adds the
    findings. Safe to call from several threads at once."""

    def __init__(self, out, cache, fingerprint, run_programs, finish):
        self._out = out
        self._cache = cache
        self._fingerprint = fingerprint
        self._run_programs = run_programs
        self._finish = finish
        self.reused = 0      # payloads whose drawing came from the cache
        self._count = threading.Lock()

    def from_cache(self, payload, name):
        """The payload's record from the cache, its folder made from the entry, when its key
        is stored and it needs no run at all; None otherwise. Cheap, and best called from
        one thread: a thread per payload would spend more on Python's lock than on this."""
        if self._cache is None:
            return None
        attachment = self._cache.attachment_part(payload.data, payload.folder)
        if attachment is None:
            return None
        key = preview_cache.payload_key(self._fingerprint, payload.data, attachment)
        folder = os.path.join(self._out, name)
        record = self._cache.lookup(key)
        if record is None or not preview_cache.Cache.restore(record, folder):
            return None
        review = _relabelled(record["review"], name)
        review.update(name=payload.name, source=payload.shown_path, note=payload.note)
        self._counted(cached=True)
        # Kept bounded when it was stored.
        preview_records.write(folder, review, bounded_already=True)
        return review

    def review(self, payload, name):
        """The bounded record of the payload's review, as written into OUT/NAME/review.json."""
        key = drawing = None
        if self._cache is not None:
            attachment = self._cache.attachment_part(payload.data, payload.folder)
            key = preview_cache.payload_key(self._fingerprint, payload.data, attachment)
            if attachment is not None:
                found = self.from_cache(payload, name)
                if found is not None:
                    return found
            else:
                drawing = DrawingCache(self._cache, key)
        folder, review = self._run_programs(payload, name, drawing)
        self._finish(review, folder)
        self._counted(cached=drawing is not None and drawing.hit is not None)
        preview_records.bound_folder(folder)
        record = preview_records.compact(review)
        # A program that crashed or hung says nothing of the payload: the next review runs it
        # again.
        if self._cache is not None and not review.get("crashed"):
            if drawing is None:
                self._cache.store(key, folder, record)
            elif drawing.hit is None and drawing.key is not None:
                self._cache.store(drawing.key, folder, record)
        preview_records.write(folder, record, bounded_already=True)
        return record

    def _counted(self, cached):
        if cached:
            with self._count:
                self.reused += 1
