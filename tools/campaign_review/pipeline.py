"""One payload's review from start to its record on disk, through the cache: the programs,
the findings and the record, each payload in a folder of its own (Reviewer.take).

    payload --(key: cache)--> an intact entry?  yes: its files and record, no run
                                                no: the service program, then
    a fetched attachment's bytes --(drawing key)-->  an intact entry?  yes: its drawing
                                                                        no: the drawing
    then the findings, each record file cut to its bound (records), the entry stored, and
    review.json written.

The findings are kept with the entry (the review's own code is part of the key); after a
service run that fetched the attachment they are made again from that run's record and the
entry's drawing.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import signal
import threading
import time
from dataclasses import dataclass
from typing import Any

from . import cache
from . import drawing
from . import findings
from . import network
from . import records
from .cache import Cache, Fingerprint
from .inputs import Payload
from .loopback_server import LoopbackServer
from .output_folder import OutputFolder
from .programs import Runner, Tools
from .records import Finding, read_json, read_lines
from .records import Review as ReviewRecord
from .text import escaped

# A review's record as it is built: a JSON object (records.compact gives what is kept).
Review = dict[str, Any]


@dataclass(frozen=True)
class Setup:
    """What every payload's review shares."""

    tools: Tools
    runner: Runner
    url_map: network.URLMap
    allow_private_addresses: bool
    out_folder: OutputFolder
    cache: Cache | None = None
    fingerprint: Fingerprint | None = None


def parse_payload(data: bytes) -> dict[str, Any] | None:
    try:
        document = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return document if isinstance(document, dict) else None


def run_programs(payload: Payload, folder: str, tools: Tools, runner: Runner,
                 url_map: network.URLMap, allow_private: bool,
                 drawing_cache: DrawingCache | None = None) -> Review:
    """Runs the programs on one payload in `folder` (new and empty); returns what the
    findings and the page need: the records, exit statuses and the files made.
    `drawing_cache` may stand in for the drawing once the service ran."""
    os.makedirs(os.path.join(folder, "downloads"))
    review = _record(payload, os.path.basename(folder), extension_categories=tools.categories)
    delivered = os.path.join(folder, "payload.json")
    # Not JSON: the programs would only refuse it, at a place shifted by the port.
    json_error = findings.payload_json_finding(payload.name, payload.data)
    review["jsonError"] = json_error.to_json() if json_error else None
    if json_error:
        review.update(service=None, serviceStatus=None, trace=[], hostMessages=[])
        return review

    network_arguments: list[str] = []

    def service(extra: list[str]) -> int | None:
        return runner.run(
            [tools.service, "--notification", delivered, "--result",
             os.path.join(folder, "service-result.json"), "--tmp-dir",
             os.path.join(folder, "downloads")] + network_arguments + extra,
            os.path.join(folder, "service.stdout.txt"), os.path.join(folder, "service.stderr.txt"))

    def deliver_and_run(port: int | None) -> tuple[int | None, int | None]:
        network_arguments[:] = network.service_arguments(url_map, port, allow_private)
        data = payload.data
        # The findings quote this run's port as {{PORT}}, as the payload wrote it.
        review["port"] = port
        if port is not None:
            data = data.replace(b"{{PORT}}", str(port).encode())
        with open(delivered, "wb") as f:
            f.write(data)
        review["payload"] = parse_payload(data)
        status = service([])
        limit = None
        # APNs refuses a payload over its size; the rest is still worth seeing, so the
        # review runs it again with the limit raised to its size.
        limits = tools.platform.limits
        if status == limits.exit_statuses.data_error and len(data) > limits.payload_bytes:
            limit = len(data)
            shutil.copy(os.path.join(folder, "service.stderr.txt"),
                        os.path.join(folder, "service-refused.stderr.txt"))
            status = service(["--max-payload-bytes", str(limit)])
        return status, limit

    if b"{{PORT}}" in payload.data or url_map:
        with LoopbackServer(payload.folder, url_map.mounts()) as server:
            status, limit = deliver_and_run(server.port)
    else:
        status, limit = deliver_and_run(None)
    review["serviceStatus"] = status
    review["raisedLimit"] = limit
    result = read_json(os.path.join(folder, "service-result.json")) if status == 0 else None
    review["service"] = result
    review["trace"] = read_lines(os.path.join(folder, "service.stdout.txt"))
    review["hostMessages"] = read_lines(os.path.join(folder, "service.stderr.txt"))
    if result is None:
        return review

    # The content extension gets the content the device displays: its user info is the
    # whole payload, aps included.
    user_info = (result.get("displayed") or {}).get("userInfo") or {}
    notification = os.path.join(folder, "content-notification.json")
    with open(notification, "w", encoding="utf-8") as f:
        json.dump(user_info, f, ensure_ascii=False, separators=(",", ":"))
    content_limit = []
    if limit is not None:
        content_limit = ["--max-payload-bytes", str(max(limit, os.path.getsize(notification)))]

    if drawing_cache is not None:
        runs = drawing_cache.restore(review, folder)
        if runs is not None:
            review["runs"] = runs
            return review
    # The header names the app the extension belongs to; a bundle reviewed on its own does
    # not say which, so the writer may.
    app_name = ["--app-name", tools.app_name] if tools.app_name else []
    review["runs"] = drawing.draw(folder, review["folder"],
                                  os.path.join(folder, "service-result.json"),
                                  notification, content_limit + app_name, tools, runner)
    return review


def crashed_programs(review: Review) -> list[str]:
    """What kept the review of this payload from running: a program past its time bound or
    ended by a signal other than a fatal configuration fault's abort."""
    failures = []
    if findings.crashed(review.get("serviceStatus")) and not review.get("jsonError"):
        failures.append(f"the service program {findings.status_text(review['serviceStatus'])}")
    for run in review.get("runs") or []:
        for program, status in (("banner tool", run["bannerStatus"]),
                                ("content program", run["contentStatus"])):
            if findings.crashed(status):
                failures.append(f"the {program} {findings.status_text(status)} on "
                                f"{run['device']} ({run['appearance']})")
    return failures


# A program that could not be started (its library missing), as the shell's loader says.
EXIT_CANNOT_EXECUTE = 127


def broken_build(review: Review, tools: Tools) -> str | None:
    """Why no payload can be reviewed with this build, when a program of `review` failed for
    a reason that is not the payload's: its bundle is broken (the configuration status), the
    extension stopped on a fatal configuration fault (SIGABRT: an outlet, face or colour it
    needs), or the program could not start. The program's own first message says what."""
    configuration = tools.platform.limits.exit_statuses.configuration

    def said(lines: Any) -> str:
        told = [str(line) for line in lines or [] if str(line).strip()]
        if not told:
            return ""
        # "ExpandedViewExtension: the bundle is broken: WHY" says WHY after what is said here.
        first = re.sub(r"^[\w.-]+: the bundle is broken: ", "", told[0])
        return f": {escaped(first)[:1000]}"

    status = review.get("serviceStatus")
    if status == configuration and not review.get("jsonError"):
        return "the service extension's bundle is broken" + said(review.get("hostMessages"))
    if status == EXIT_CANNOT_EXECUTE:
        return "the service program could not start" + said(review.get("hostMessages"))
    for run in review.get("runs") or []:
        messages = run.get("contentMessages")
        if run["contentStatus"] == configuration:
            return "the content extension's bundle is broken" + said(messages)
        if run["contentStatus"] == -signal.SIGABRT:
            return ("the content extension stopped on a fatal configuration fault"
                    + said(messages))
        if EXIT_CANNOT_EXECUTE in (run["contentStatus"], run["bannerStatus"]):
            return "a drawing program could not start" + said(messages)
    return None


def judge(review: Review, folder: str, tools: Tools, url_map: network.URLMap) -> None:
    """Adds to `review` (whose programs ran into `folder`) its findings and what crashed,
    and leaves no download in the folder that is not attached."""
    review["findings"] = [f.to_json() for f in findings.findings(review, tools.platform)]
    review["crashed"] = crashed_programs(review)
    review["brokenBuild"] = broken_build(review, tools)
    network.tidy_downloads(review, folder, url_map, tools.platform.limits.url_errors)


def _record(payload: Payload, name: str, **fields: Any) -> Review:
    """A new review record of `payload` in the review's folder NAME, in the one form every
    record has (records.Review), its other fields as given."""
    written = payload.to_json()
    return ReviewRecord(written["name"], written["source"], name, note=written["note"],
                        relative_name=written["relativeName"],
                        payload_bytes=written["payloadBytes"], **fields).to_json()


def _stand_in(payload: Payload, name: str, finding: Finding, crashed: list[str]) -> Review:
    """The record of a payload whose programs did not run: that one finding."""
    return _record(payload, name, crashed=crashed, findings=[finding.to_json()])


def unreadable_review(payload: Payload, name: str) -> Review:
    """The review of a payload whose file cannot be read: that one error, and nothing run."""
    return _stand_in(payload, name, Finding("error", "payload-unreadable",
                                            f"{payload.name}: {payload.unreadable}"), [])


def failed_review(payload: Payload, name: str, error: OSError) -> Review:
    """The review of a payload whose folder could not be written (a full disk): the others
    are still reviewed, and the status says the review could not run to the end."""
    message = f"the review of this payload failed: {escaped(error)}"
    return _stand_in(payload, name, Finding("error", "review-failed", message), [message])


class DrawingCache:
    """The step of run_programs between its service run and its drawing, for a payload
    whose attachment only the service program can fetch."""

    def __init__(self, kept: Cache, key: str) -> None:
        self._cache = kept
        self._key = key
        self.key: str | None = None
        self.hit: dict[str, Any] | None = None

    def restore(self, review: Review, folder: str) -> list[dict[str, Any]] | None:
        """The entry's runs (its files put into `folder`) when the drawing's key is stored;
        None otherwise."""
        service = review.get("service") or {}
        displayed = dict(service.get("displayed") or {})
        displayed["attachments"] = [a.get("type") for a in displayed.get("attachments") or []
                                    if isinstance(a, dict)]
        drawn_from = {"alert": service.get("alert"), "displayed": displayed,
                      "raisedLimit": review.get("raisedLimit")}
        self.key = cache.drawing_key(self._key, os.path.join(folder, "downloads"),
                                     review.get("serviceStatus"), drawn_from)
        record = self._cache.lookup(self.key)
        if record is None:
            return None
        present = [rel for rel, _, _ in cache._files_of(folder)]
        if not self._cache.restore(record, folder, skip=present):
            return None
        self.hit = record
        runs: list[dict[str, Any]] = _relabelled(record["review"], review["folder"])["runs"]
        # The findings are made again, from this service run and the entry's drawing.
        drawing.reread(folder, runs)
        return runs


def _relabelled(review: Review, folder: str) -> Review:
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
    """Reviews payloads into the review folder (`setup.out_folder`), through its cache (if
    any). Safe to call from several threads at once."""

    def __init__(self, setup: Setup) -> None:
        self._setup = setup
        self._out = setup.out_folder.path
        self._cache = setup.cache
        self._fingerprint = setup.fingerprint
        self.reused = 0      # payloads whose drawing came from the cache
        self._count = threading.Lock()

    def take(self, payload: Payload, name: str,
             cached_only: bool = False) -> tuple[Review, records.ReviewItem] | None:
        """The payload's review record, and what the documents read it from (its folder
        and this review's time); with `cached_only`, None for a payload that is not in the
        cache whole."""
        started = time.monotonic()
        item: records.ReviewItem
        try:
            if payload.unreadable:
                review = item = unreadable_review(payload, name)
            elif cached_only:
                found = self.from_cache(payload, name)
                if found is None:
                    return None
                review, item = found, os.path.join(self._out, name)
            else:
                review, item = self.review(payload, name), os.path.join(self._out, name)
        except OSError as e:
            review = item = failed_review(payload, name, e)
        review["seconds"] = time.monotonic() - started
        if isinstance(item, str):
            # This review's own time, beside the record (a record from the cache keeps the
            # time of the review that made it); the record is read again from the folder.
            item = (item, {"seconds": review["seconds"]})
        return review, item

    def from_cache(self, payload: Payload, name: str) -> Review | None:
        """The payload's record from the cache, its folder made from the entry, when its key
        is stored and it needs no run at all; None otherwise. Cheap, and best called from
        one thread: a thread per payload would spend more on Python's lock than on this."""
        if self._cache is None or self._fingerprint is None:
            return None
        attachment = self._cache.attachment_part(payload.data, payload.folder)
        if attachment is None:
            return None
        key = cache.payload_key(self._fingerprint, payload.data, attachment)
        folder = os.path.join(self._out, name)
        record = self._cache.lookup(key)
        if record is None or not self._cache.restore(record, folder):
            return None
        review = _relabelled(record["review"], name)
        review.update(name=payload.name, source=payload.shown_path, note=payload.note,
                      relativeName=payload.relative)
        self._counted(cached=True)
        # Kept bounded when it was stored.
        records.write(folder, review, bounded_already=True)
        return review

    def review(self, payload: Payload, name: str) -> Review:
        """The bounded record of the payload's review, as written into OUT/NAME/review.json."""
        setup = self._setup
        key = drawn = None
        if self._cache is not None and self._fingerprint is not None:
            attachment = self._cache.attachment_part(payload.data, payload.folder)
            key = cache.payload_key(self._fingerprint, payload.data, attachment)
            if attachment is not None:
                found = self.from_cache(payload, name)
                if found is not None:
                    return found
            else:
                drawn = DrawingCache(self._cache, key)
        folder = setup.out_folder.payload_folder(name)
        review = run_programs(payload, folder, setup.tools, setup.runner, setup.url_map,
                              setup.allow_private_addresses, drawn)
        judge(review, folder, setup.tools, setup.url_map)
        self._counted(cached=drawn is not None and drawn.hit is not None)
        records.bound_folder(folder)
        record = records.compact(review)
        # A program that crashed or hung says nothing of the payload: the next review runs it
        # again.
        if self._cache is not None and not review.get("crashed") \
                and not review.get("brokenBuild"):
            if drawn is None and key is not None:
                self._cache.store(key, folder, record)
            elif drawn is not None and drawn.hit is None and drawn.key is not None:
                self._cache.store(drawn.key, folder, record)
        records.write(folder, record, bounded_already=True)
        return record

    def _counted(self, cached: bool) -> None:
        if cached:
            with self._count:
                self.reused += 1
