"""The review's approved pictures: a set of pictures a person has looked at and approved,
kept in the app's repository, that every later review is compared with, so that a change of
the extensions' look is a decision someone made, not a surprise.

    scripts/preview --baseline DIR [--precision P] [--perceptual-precision P] ...
    scripts/preview --approve DIR [--only PAYLOAD]... ...

An approved set is laid out as the review's own folders, pictures only:

    DIR/approved-pictures.manifest      what the pictures were made with (JSON; not named
                                        *.json, so that a review of the folder above does
                                        not take it for a payload)
    DIR/PAYLOAD/DEVICE-APPEARANCE/banner.png, notification.png

A picture is matched with its approved one by that path (payload folder, device, appearance,
kind), so the set stays valid however the review draws its pictures. PictureCompare (built
from tools/picture_compare) compares each pair pixel by pixel:

  picture-changed  (warning)  pictures of a payload beyond the tolerances, or of another
                              size: one finding per payload, naming the screens and the
                              largest change; the page shows approved, new and diff side by
                              side with a swipe
  picture-new      (info)     a payload's pictures with no approved one
  picture-gone     (info)     a payload's approved pictures this review did not draw (their
                              device is not in the table any more, or they are not drawn),
                              or of payloads the review does not cover

The manifest records the build, the device table, the renderer's font set (the banner
tool's --list-fonts: every face it draws from, with its version and size) and, for each
picture, the font families it was drawn with (its render report's "fonts"); when a picture
changed and those differ from what the approved one was made with, the finding says so. A
font is named only when a family that the changed pictures were drawn with (now, or when
approved) differs: a font that drew none of them cannot have changed them. A manifest made
before manifests listed the renderer's fonts holds the machine's installed fonts instead,
compared as then.

--approve writes the review's pictures as the approved set, replacing its payloads' folders
and its manifest; with --only, only those payloads' pictures are replaced and the rest of
the set is kept. Whatever else the set's folder holds (a README, .gitattributes, a tools/
folder) is kept as it is. The new set is written beside DIR and exchanged with it in one
step (renameat2's RENAME_EXCHANGE), so that a set is in place at every instant, even for an
approval killed halfway; the stages such an approval leaves beside DIR are removed by the
next one (a stage in use is locked by its approval).

An approved set is committed by other people: it is outside input. Its folders and pictures
are taken only as real folders and regular files with plain names (a link where a picture
should be is a note, and the picture is missing), its manifest only as a regular file
within MANIFEST_LIMIT, and an approved picture larger than any the programs draw
(records.MAX_PICTURE_SIDE) is refused from its header, before it is decoded.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import functools
import ctypes
import ctypes.util
import errno
import fcntl
import hashlib
import json
import os
import shutil
import stat
import struct
import subprocess
import tempfile
from typing import TYPE_CHECKING, Any, Iterable, Iterator, Sequence

from .exit_status import ReviewExit
from .records import (MAX_PICTURE_SIDE, FileTooLarge, JSONObject, NotAFile, ReviewSequence,
                      is_plain_name, link_or_copy, read_regular_file)
from .text import escaped, file_name

if TYPE_CHECKING:
    from .programs import Tools

# An approved picture's place: (payload folder, device slug, appearance, kind).
PictureKey = tuple[str, str, str, str]

MANIFEST = "approved-pictures.manifest"
MANIFEST_VERSION = 1
KINDS = ("banner", "notification")
KIND_NAMES = {"banner": "banner", "notification": "expanded notification"}
# PictureCompare: 0 the pictures match, 1 they do not.
COMPARE_DIFFER = 1
# A generous bound on one comparison: the largest pictures take well under a second.
COMPARE_TIMEOUT = 60
# A manifest of thousands of payloads is a few megabytes.
MANIFEST_LIMIT = 64 << 20
# renameat2's flag: the two names swap what they name, in one step.
RENAME_EXCHANGE = 2
AT_FDCWD = -100
# The libraries that decide how text and pictures are drawn, as the build found them.
DRAWING_LIBRARIES = ("cairo", "pango", "harfbuzz", "freetype2", "fontconfig")


class BaselineError(Exception):
    """An approved set that cannot be used or written; the message says which and why."""

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.status = status


# -- the command line -----------------------------------------------------------------------

def _share(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = -1.0
    if not 0.0 <= value <= 1.0:
        raise ValueError(text)
    return value


_share.__name__ = "share from 0 to 1"


def add_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("approved pictures")
    group.add_argument("--baseline", metavar="DIR",
                       help="compare every picture with its approved one in DIR (made by "
                            "--approve); a change is a warning")
    group.add_argument("--precision", type=_share, default=1.0, metavar="P",
                       help="the share of a picture's pixels that must be the same as the "
                            "approved one's (default 1.0: every pixel)")
    group.add_argument("--perceptual-precision", type=_share, default=0.98, metavar="P",
                       help="how close a pixel's colour must be to count as the same: a CIE "
                            "delta E 2000 of at most (1 - P) x 100 (default 0.98, a distance "
                            "of 2, below what a person sees; 1.0: the same bytes)")
    group.add_argument("--approve", metavar="DIR",
                       help="write this review's pictures to DIR as the approved set, with a "
                            "manifest of the build, device table and fonts they were made with")
    group.add_argument("--only", action="append", metavar="PAYLOAD",
                       help="with --approve: approve only this payload (its name as the review "
                            "shows it, its file or its folder name), keeping the rest of the "
                            "set; may be given more than once")


def check_arguments(arguments: argparse.Namespace) -> str | None:
    """A usage fault of the approved pictures' options, or None."""
    if arguments.only and not arguments.approve:
        return "--only goes with --approve"
    return None


def selected_folders(only: Sequence[str], payloads: Sequence[Any],
                     folders: Sequence[str]) -> set[str]:
    """The review folders that --only names, or raises BaselineError (usage) for a name that
    is no payload of the review."""
    chosen = set()
    for wanted in only:
        real = os.path.realpath(wanted)
        matches = [folder for payload, folder in zip(payloads, folders)
                   if wanted in (payload.name, folder) or real == payload.path]
        if not matches:
            names = ", ".join(p.name for p in payloads)
            raise BaselineError(f"--only {escaped(wanted)}: no payload of this review is named so "
                                f"(it has {names})", ReviewExit.USAGE)
        chosen.update(matches)
    return chosen


def check_approve_target(directory: str) -> None:
    """Refuses, before anything runs, a --approve folder that holds something other than an
    approved set: approving replaces the folder's pictures, and must not replace anything
    else."""
    if not os.path.lexists(directory):
        parent = os.path.dirname(os.path.abspath(directory))
        if not os.path.isdir(parent):
            raise BaselineError(f"--approve {file_name(directory)}: its folder {file_name(parent)} does not exist", ReviewExit.OUTPUT_FOLDER)
        return
    if not os.path.isdir(directory) or os.path.islink(directory):
        raise BaselineError(f"--approve {file_name(directory)}: not a folder", ReviewExit.OUTPUT_FOLDER)
    if os.listdir(directory) and not os.path.isfile(os.path.join(directory, MANIFEST)):
        raise BaselineError(
            f"--approve {file_name(directory)}: the folder holds files but no {MANIFEST}, so it is not "
            "an approved set; approving would replace what it holds", ReviewExit.OUTPUT_FOLDER)


# -- what the pictures are made with --------------------------------------------------------

def _run_text(args: list[str], cwd: str | None = None) -> str | None:
    try:
        done = subprocess.run(args, capture_output=True, text=True, cwd=cwd, timeout=30,
                              stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return done.stdout if done.returncode == 0 else None


def _fonts() -> list[JSONObject] | None:
    """The machine's installed fonts by family, as manifests recorded them before they
    listed the renderer's own font set: compared only with such a manifest."""
    listed = _run_text(["fc-list", "--format", "%{family[0]}\t%{fontversion}\n"])
    if listed is None:
        return None
    families: dict[str, Any] = {}
    for line in listed.splitlines():
        family, _, version = line.partition("\t")
        entry = families.setdefault(family, {"family": family, "faces": 0, "versions": set()})
        entry["faces"] += 1
        try:
            # fontconfig's font version is 16.16 fixed point: 155320 is 2.37.
            entry["versions"].add(f"{int(version) / 65536:.3f}".rstrip("0").rstrip("."))
        except ValueError:
            pass
    return [{"family": f["family"], "faces": f["faces"], "version": ", ".join(sorted(f["versions"]))}
            for _, f in sorted(families.items())]


def _build(build_dir: str, source_dir: str) -> JSONObject:
    build: dict[str, Any] = {"commit": None, "changed": None, "buildType": None, "libraries": {}}
    commit = _run_text(["git", "rev-parse", "HEAD"], cwd=source_dir)
    if commit:
        build["commit"] = commit.strip()
        status = _run_text(["git", "status", "--porcelain", "--untracked-files=no"], cwd=source_dir)
        build["changed"] = bool(status and status.strip())
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build["buildType"] = line.partition("=")[2].strip()
    except OSError:
        pass
    for library in DRAWING_LIBRARIES:
        version = _run_text(["pkg-config", "--modversion", library])
        if version:
            build["libraries"][library] = version.strip()
    return build


def current_context(tools: Tools, build_dir: str, source_dir: str) -> JSONObject:
    """What this review's pictures are made with, as a manifest records it."""
    return {"build": _build(build_dir, source_dir), "devices": tools.devices,
            "appearances": tools.appearances, "rendererFonts": tools.font_set}


def _context_id(context: Any) -> str:
    text = json.dumps(context, sort_keys=True, ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:12]


def _font_families(listing: Any) -> dict[str, list[JSONObject]] | None:
    """{family: [face]} of a renderer's font listing (the banner tool's --list-fonts, as a
    manifest records it); None for a manifest without one."""
    if not isinstance(listing, list):
        return None
    families: dict[str, list[JSONObject]] = {}
    for face in listing:
        if isinstance(face, dict) and isinstance(face.get("family"), str):
            families.setdefault(face["family"], []).append(face)
    return families


def _face_identity(face: JSONObject) -> str:
    # The file's name, not its folder: the same package may install it elsewhere.
    file = face.get("file")
    return json.dumps([face.get("style"), os.path.basename(file) if isinstance(file, str) else None,
                       face.get("index"), face.get("version"), face.get("bytes")])


def _versions(faces: list[JSONObject]) -> str:
    versions = sorted({str(f["version"]) for f in faces if f.get("version") is not None})
    return ", ".join(versions) if versions else "(no version)"


def _family_change(family: str, old: list[JSONObject] | None,
                   new: list[JSONObject] | None) -> str | None:
    """How the renderer's faces of `family` differ between the approved set's listing
    (`old`) and this review's (`new`), in words; None when they do not. `old` or `new` is
    None where that listing has no such family."""
    if old is None:
        return f"{family} here, not among the renderer's fonts when approved"
    if new is None:
        return f"{family} not among the renderer's fonts here, {_versions(old)} when approved"
    if sorted(map(_face_identity, old)) == sorted(map(_face_identity, new)):
        return None
    if _versions(old) != _versions(new):
        return f"{family} {_versions(new)} here, {_versions(old)} when approved"
    if len(old) != len(new):
        return f"{family} {len(new)} faces here, {len(old)} when approved"
    return f"{family} {_versions(new)} in files of other names or sizes than when approved"


def _context_reasons(approved: Any, current: JSONObject) -> JSONObject:
    """Why pictures made with `approved` may differ from those made with `current`, in
    words: {"fontFamilies": {family: text}, "fonts": {family: text}, "libraries": text,
    "devices": {slug: text}}. "fontFamilies", each family of the renderer's font set that
    differs, where the approved manifest lists that set; "fonts", each family of the
    machine's installed fonts that differs, for a manifest from before it did."""
    reasons: dict[str, Any] = {"devices": {}, "fonts": {}, "fontFamilies": {}}
    if not isinstance(approved, dict):
        return reasons
    old_families = _font_families(approved.get("rendererFonts"))
    if old_families is not None:
        new_families = _font_families(current.get("rendererFonts")) or {}
        for family in sorted(set(old_families) | set(new_families)):
            change = _family_change(family, old_families.get(family), new_families.get(family))
            if change is not None:
                reasons["fontFamilies"][family] = change
    # A family named by no text is no family to compare (and would not sort with the names).
    old_fonts = {f["family"]: f for f in approved.get("fonts") or []
                 if isinstance(f, dict) and isinstance(f.get("family"), str)}
    machine_fonts = _fonts() if old_families is None and approved.get("fonts") is not None \
        else None
    new_fonts = {f["family"]: f for f in machine_fonts or []}
    if machine_fonts is not None:
        changes = reasons["fonts"]
        for name in sorted(set(new_fonts) - set(old_fonts)):
            changes[name] = f"{name} added"
        for name in sorted(set(old_fonts) - set(new_fonts)):
            changes[name] = f"{name} removed"
        for name in sorted(set(old_fonts) & set(new_fonts)):
            old, new = old_fonts[name], new_fonts[name]
            if old.get("version") != new["version"]:
                changes[name] = f"{name} {old.get('version')} -> {new['version']}"
            elif old.get("faces") != new["faces"]:
                changes[name] = f"{name} {old.get('faces')} -> {new['faces']} faces"
    old_libraries = (approved.get("build") or {}).get("libraries") or {}
    new_libraries = current["build"]["libraries"]
    changed = [f"{name} {old_libraries.get(name)} -> {new_libraries.get(name)}"
               for name in DRAWING_LIBRARIES
               if name in old_libraries and name in new_libraries
               and old_libraries[name] != new_libraries[name]]
    if changed:
        reasons["libraries"] = "the drawing libraries differ (" + "; ".join(changed) + ")"
    old_devices = {d.get("slug"): d for d in approved.get("devices") or [] if isinstance(d, dict)}
    for device in current["devices"]:
        was = old_devices.get(device["slug"])
        if was is None:
            continue
        fields = [f"{key} {was.get(key)} -> {device.get(key)}"
                  for key in sorted(set(was) | set(device)) if was.get(key) != device.get(key)]
        if fields:
            reasons["devices"][device["slug"]] = (
                f"the device table's {device['name']} differs ({'; '.join(fields)})")
    return reasons


# -- an approved set on disk ----------------------------------------------------------------

def _read_manifest(directory: str) -> JSONObject | None:
    path = os.path.join(directory, MANIFEST)
    if not os.path.lexists(path):
        return None
    try:
        manifest = json.loads(read_regular_file(path, MANIFEST_LIMIT).decode("utf-8"))
    except NotAFile:
        raise BaselineError(f"{file_name(path)}: not a regular file", ReviewExit.CANNOT_RUN) from None
    except FileTooLarge:
        raise BaselineError(f"{file_name(path)}: larger than {MANIFEST_LIMIT} bytes, more than "
                            "any approved set's manifest", ReviewExit.CANNOT_RUN) from None
    except OSError as e:
        reason = "it is a link, which the review does not follow" if e.errno == errno.ELOOP \
            else e.strerror
        raise BaselineError(f"{file_name(path)}: cannot be read: {reason}", ReviewExit.CANNOT_RUN) from None
    except UnicodeDecodeError:
        raise BaselineError(f"{file_name(path)}: not UTF-8 text", ReviewExit.CANNOT_RUN) from None
    except ValueError as e:
        raise BaselineError(f"{file_name(path)}: not valid JSON: {escaped(e)}", ReviewExit.CANNOT_RUN) from None
    except RecursionError:
        raise BaselineError(f"{file_name(path)}: nested deeper than a manifest of approved "
                            "pictures is", ReviewExit.CANNOT_RUN) from None
    if not isinstance(manifest, dict) or not isinstance(manifest.get("payloads", []), list) \
            or not isinstance(manifest.get("contexts", {}), dict):
        raise BaselineError(f"{file_name(path)}: not a manifest of approved pictures (an object with "
                            "\"payloads\" and \"contexts\")", ReviewExit.CANNOT_RUN)
    return manifest


def _is_folder(path: str) -> bool:
    try:
        return stat.S_ISDIR(os.lstat(path).st_mode)
    except OSError:
        return False


def _approved_pictures(directory: str, notes: list[str]) -> dict[PictureKey, str]:
    """{(folder, slug, appearance, kind): path} of every picture in the set's folders: real
    folders and regular files of plain names only. A link where a folder or picture would
    be is never followed: a note in `notes`, and the picture is missing."""
    found = {}

    def refused(path: str) -> None:
        notes.append(f"{file_name(path)}: left out: a link, which the review does not follow")

    for folder in sorted(os.listdir(directory)):
        payload_dir = os.path.join(directory, folder)
        if folder.startswith(".") or not is_plain_name(folder):
            continue
        if os.path.islink(payload_dir):
            refused(payload_dir)
            continue
        if not _is_folder(payload_dir):
            continue
        for screen in sorted(os.listdir(payload_dir)):
            slug, dash, appearance = screen.rpartition("-")
            screen_dir = os.path.join(payload_dir, screen)
            if not dash or not is_plain_name(screen):
                continue
            if os.path.islink(screen_dir):
                refused(screen_dir)
                continue
            if not _is_folder(screen_dir):
                continue
            for kind in KINDS:
                path = os.path.join(screen_dir, kind + ".png")
                try:
                    mode = os.lstat(path).st_mode
                except OSError:
                    continue
                if stat.S_ISLNK(mode):
                    refused(path)
                elif stat.S_ISREG(mode):
                    found[(folder, slug, appearance, kind)] = path
    return found


class ApprovedSet:
    def __init__(self, directory: str) -> None:
        if not os.path.isdir(directory):
            raise BaselineError(f"--baseline {file_name(directory)}: no such folder", ReviewExit.CANNOT_RUN)
        self.directory = directory
        # What the set holds that the review left out, to say.
        self.notes: list[str] = []
        self.manifest = _read_manifest(directory)
        self.pictures = _approved_pictures(directory, self.notes)
        # The manifest is outside input: what is not of the form --approve writes is
        # passed over, and its names are shown escaped.
        manifest = self.manifest or {}
        self.payloads = {p["folder"]: p for p in manifest.get("payloads", [])
                         if isinstance(p, dict) and isinstance(p.get("folder"), str)}
        self.contexts = {k: c for k, c in manifest.get("contexts", {}).items()
                         if isinstance(c, dict)}
        self.device_names = {}
        for context in self.contexts.values():
            devices = context.get("devices")
            for device in devices if isinstance(devices, list) else []:
                if isinstance(device, dict) and isinstance(device.get("slug"), str):
                    self.device_names[device["slug"]] = escaped(device.get("name", device["slug"]))

    def context_of(self, folder: str) -> Any:
        entry = self.payloads.get(folder) or {}
        key = entry.get("context")
        return self.contexts.get(key) if isinstance(key, str) else None


# -- comparing a review with it -------------------------------------------------------------

def _pictures_of(review: JSONObject) -> Iterator[tuple[PictureKey, JSONObject, JSONObject]]:
    """(key, run, picture) for every picture a review drew."""
    for run in review.get("runs") or []:
        for picture in run.get("pictures") or []:
            yield (review["folder"], run["slug"], run["appearance"], picture["kind"]), run, picture


def percent(share: float) -> str:
    """A share of a picture's pixels as a finding or the page writes it."""
    value = share * 100
    return f"{value:.3g} %" if value >= 0.001 or value == 0 else f"{value:.1e} %"


def picture_place(kind: str, device: str, appearance: str) -> str:
    """Which picture, in words: "the banner on iPhone 15 (light)"."""
    return f"the {KIND_NAMES.get(kind, kind)} on {device} ({appearance})"


def _compare_one(program: str, approved: str, new: str, diff: str,
                 arguments: argparse.Namespace) -> tuple[JSONObject | None, str | None]:
    try:
        done = subprocess.run(
            [program, "--approved", approved, "--new", new, "--diff", diff,
             "--precision", repr(arguments.precision),
             "--perceptual-precision", repr(arguments.perceptual_precision)],
            capture_output=True, text=True, timeout=COMPARE_TIMEOUT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "the comparison did not finish within its time bound"
    if done.returncode in (0, COMPARE_DIFFER):
        try:
            return json.loads(done.stdout), None
        except ValueError:
            return None, "the comparison printed no result"
    return None, done.stderr.strip().replace("\n", "; ")[:400] or f"exit status {done.returncode}"


def compare(out: str, reviews: ReviewSequence, approved: ApprovedSet, context: JSONObject,
            arguments: argparse.Namespace, program: str, jobs: int) -> JSONObject:
    """Compares every picture of `reviews` with `approved`: adds each payload's findings to
    its review, records each picture's outcome in it (picture["baseline"]) and gives what the
    whole review's documents show of the comparison."""
    jobs_list = []
    for review in reviews:
        for key, run, picture in _pictures_of(review):
            if key in approved.pictures:
                jobs_list.append((review, key, run, picture))

    Job = tuple[JSONObject, PictureKey, JSONObject, JSONObject]

    def one(job: Job) -> tuple[Job, JSONObject, JSONObject | None]:
        review, key, run, picture = job
        new = os.path.join(out, picture["file"])
        approved_path = approved.pictures[key]
        stem = os.path.splitext(picture["file"])[0]
        if _same_bytes(new, approved_path):
            return job, {"status": "same"}, None
        size = _png_size(approved_path)
        if size is None or not all(0 < side <= MAX_PICTURE_SIDE for side in size):
            # Refused from its header: decoding a picture far larger than any screen's would
            # take the comparison's memory for nothing.
            what = "not a PNG picture" if size is None else \
                f"{size[0]} x {size[1]} pixels, larger than any picture the programs draw"
            return job, {"status": "changed", "problem": f"the approved picture is {what}"}, None
        result, problem = _compare_one(program, approved_path, new,
                                       os.path.join(out, stem + ".diff.png"), arguments)
        if result is None:
            return job, {"status": "changed", "problem": escaped(problem)}, None
        outcome = {"status": "tolerated" if result["matches"] else "changed",
                   "changedShare": result["changedShare"], "changedPixels": result["changed"],
                   "maxDeltaE": result["maxDeltaE"],
                   "approvedSize": [result["approved"]["width"], result["approved"]["height"]]}
        if not result["matches"]:
            # The page and junit.xml name only files of the review's own folder; a copy,
            # never through a link.
            copy = os.path.join(out, stem + ".approved.png")
            try:
                if os.path.lexists(copy):
                    os.unlink(copy)
                link_or_copy(approved_path, copy, link=False)
            except NotAFile:
                return job, {"status": "changed", "problem": "the approved picture is a link, "
                             "which the review does not follow"}, None
            outcome["approved"] = stem + ".approved.png"
            outcome["diff"] = stem + ".diff.png"
        return job, outcome, result

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        outcomes = list(pool.map(one, jobs_list))
    for (review, key, run, picture), outcome, _ in outcomes:
        picture["baseline"] = outcome

    reasons_by_context = {}

    def reasons_for(folder: str) -> JSONObject:
        approved_context = approved.context_of(folder)
        key = _context_id(approved_context) if approved_context else None
        if key not in reasons_by_context:
            try:
                reasons_by_context[key] = _context_reasons(approved_context, context)
            except (TypeError, AttributeError, ValueError):
                # A manifest of another shape says nothing about why; the pictures are
                # still compared.
                reasons_by_context[key] = {"devices": {}}
        return reasons_by_context[key]

    current_slugs = {d["slug"] for d in context["devices"]}
    reviewed_folders = {review["folder"] for review in reviews}
    totals = {"compared": len(jobs_list), "changed": 0, "new": 0, "gone": 0}
    for review in reviews:
        found = []
        new_pictures: list[tuple[JSONObject, JSONObject]] = []
        changed = []
        drawn = set()
        for key, run, picture in _pictures_of(review):
            drawn.add(key)
            recorded = picture.get("baseline")
            if recorded is None:
                picture["baseline"] = {"status": "new"}
                new_pictures.append((run, picture))
                continue
            if recorded["status"] == "changed":
                changed.append((run, picture, recorded))
        totals["changed"] += len(changed)
        if changed:
            # One cause (a text edited, a font updated) changes every screen's pictures:
            # one finding.
            found.append(_changed_finding(changed, reasons_for(review["folder"]),
                                          _families_drawn(out, review["folder"], changed,
                                                          approved)))
        totals["new"] += len(new_pictures)
        if new_pictures:
            found.append(_new_finding(review, new_pictures, approved))
        gone = [key for key in approved.pictures if key[0] == review["folder"] and key not in drawn]
        totals["gone"] += len(gone)
        if gone:
            found.append(_gone_finding(gone, approved, current_slugs))
        review["findings"].extend(found)

    gone_payloads = sorted({key[0] for key in approved.pictures} - reviewed_folders)
    findings = []
    if gone_payloads:
        count = sum(1 for key in approved.pictures if key[0] in gone_payloads)
        totals["gone"] += count
        names = [escaped(approved.payloads.get(f, {}).get("name") or f) for f in gone_payloads]
        findings.append({
            "severity": "info", "code": "picture-gone",
            "message": f"the approved set has {count} picture(s) of {len(names)} payload(s) this "
                       f"review does not cover: {', '.join(names)}",
            "devices": [], "payloads": [escaped(f) for f in gone_payloads]})
    return {"directory": file_name(os.path.abspath(approved.directory)),
            "manifest": approved.manifest is not None,
            "precision": arguments.precision,
            "perceptualPrecision": arguments.perceptual_precision,
            "totals": totals, "findings": findings}


def _png_size(path: str) -> tuple[int, int] | None:
    """(width, height) from a PNG file's header, never through a link; None when it is not
    a PNG."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    with open(fd, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", head[16:24])
    return int(width), int(height)


def _same_bytes(a: str, b: str) -> bool:
    try:
        if os.path.getsize(a) != os.path.getsize(b):
            return False
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()
    except OSError:
        return False


def _change_text(picture: JSONObject, outcome: JSONObject) -> str:
    """How one picture changed, in words."""
    if "problem" in outcome:
        return f"it cannot be compared: {outcome['problem']}"
    width, height = outcome["approvedSize"]
    text = (f"{outcome['changedPixels']} pixel(s), {percent(outcome['changedShare'])} of its "
            f"pixels, changed (largest colour distance delta E {outcome['maxDeltaE']:g})")
    if [width, height] != [picture["width"], picture["height"]]:
        text += (f"; its size changed from {width} x {height} to "
                 f"{picture['width']} x {picture['height']} pixels")
    return text


def _report_families(out: str, folder: str, run: JSONObject, kind: str) -> set[str] | None:
    """The font families a picture of this review was drawn with, from its render report
    ("fonts"); None when the report does not say."""
    report = os.path.join(out, folder, run["folder"], kind + ".json")
    try:
        with open(report, encoding="utf-8") as f:
            drawn = json.load(f).get("fonts")
    except (OSError, ValueError, AttributeError):
        return None
    if not isinstance(drawn, list):
        return None
    return {f for f in drawn if isinstance(f, str)}


def _families_drawn(out: str, folder: str,
                    changed: list[tuple[JSONObject, JSONObject, JSONObject]],
                    approved: ApprovedSet | None = None) -> set[str] | None:
    """The font families that the pictures in `changed` were drawn with, from their render
    reports ("fonts"), and those the approved set's manifest records its pictures were drawn
    with; None when a report does not say (all of them may then matter)."""
    recorded: dict[str, set[str]] = {}
    entry = approved.payloads.get(folder) if approved is not None else None
    for approved_picture in (entry or {}).get("pictures") or []:
        if isinstance(approved_picture, dict) and isinstance(approved_picture.get("file"), str) \
                and isinstance(approved_picture.get("fontFamilies"), list):
            recorded[approved_picture["file"]] = {
                f for f in approved_picture["fontFamilies"] if isinstance(f, str)}
    families: set[str] = set()
    for run, picture, _ in changed:
        drawn = _report_families(out, folder, run, picture["kind"])
        if drawn is None:
            return None
        families |= drawn | recorded.get(picture["file"], set())
    return families


def _fonts_reason(changes: dict[str, str], drawn: set[str] | None, saying: str) -> str | None:
    """The fonts' part of why pictures drawn with the families `drawn` (None: any) may
    differ: only the `changes` of those families, since no other font drew a pixel; `saying`
    what the changes are of, "{}" where they go."""
    shown = [text for family, text in sorted(changes.items()) if drawn is None or family in drawn]
    if not shown:
        return None
    listed = "; ".join(shown[:6]) + (f"; {len(shown) - 6} more" if len(shown) > 6 else "")
    return saying.format(listed)


def _changed_finding(changed: list[tuple[JSONObject, JSONObject, JSONObject]],
                     reasons: JSONObject, drawn: set[str] | None = None) -> JSONObject:
    """The one picture-changed finding of a payload whose pictures in `changed` ((run,
    picture, outcome) each) differ from their approved ones: the screens, the largest
    change, each diff linked (its "pictures"), and why they may differ (a change of the
    installed fonts only where it is of a family in `drawn`, those the pictures drew)."""
    def size(item: tuple[JSONObject, JSONObject, JSONObject]) -> tuple[int, float, int]:
        run, picture, outcome = item
        # A picture that cannot be compared, then one of another size, counts as the larger
        # change: the whole picture is another.
        if "problem" in outcome:
            return (2, 1.0, 0)
        other_size = list(outcome["approvedSize"]) != [picture["width"], picture["height"]]
        return (1 if other_size else 0, outcome["changedShare"], outcome["changedPixels"])

    largest = max(changed, key=size)
    screens = ", ".join(picture_place(p["kind"], run["device"], run["appearance"])
                        for run, p, _ in changed)
    run, picture, outcome = largest
    message = (f"{len(changed)} picture(s) differ from their approved ones: {screens}; the "
               f"largest change is {picture_place(picture['kind'], run['device'], run['appearance'])}: "
               f"{_change_text(picture, outcome)}")
    # The reasons quote the approved set's manifest, which is outside input.
    font_set = _fonts_reason(reasons.get("fontFamilies") or {}, drawn,
                             "the fonts they were drawn with differ: {}")
    installed = _fonts_reason(reasons.get("fonts") or {}, drawn,
                              "the installed fonts differ from the approved pictures' ({})")
    why = [escaped(text) for text in (font_set, installed, reasons.get("libraries")) if text]
    why += sorted({escaped(reasons["devices"][r["slug"]]) for r, _, _ in changed
                   if reasons["devices"].get(r["slug"])})
    if why:
        message += "; they may differ because " + " and ".join(why)
    return {"severity": "warning", "code": "picture-changed", "message": message,
            "devices": sorted({r["device"] for r, _, _ in changed}),
            "pictures": [{"kind": p["kind"], "device": r["device"], "appearance": r["appearance"],
                          "file": p["file"], "approved": o.get("approved"), "diff": o.get("diff"),
                          "changedShare": o.get("changedShare")} for r, p, o in changed]}


def _new_finding(review: JSONObject, new_pictures: list[tuple[JSONObject, JSONObject]],
                 approved: ApprovedSet) -> JSONObject:
    devices = sorted({run["device"] for run, _ in new_pictures})
    if not any(key[0] == review["folder"] for key in approved.pictures):
        message = (f"no picture of this payload is approved: its {len(new_pictures)} picture(s) "
                   f"are new (scripts/preview --approve DIR --only {review['name']} approves them)")
    else:
        message = "no approved picture for " + ", ".join(
            picture_place(p["kind"], run["device"], run["appearance"]) for run, p in new_pictures)
    return {"severity": "info", "code": "picture-new", "message": message, "devices": devices}


def _gone_finding(gone: Iterable[PictureKey], approved: ApprovedSet,
                  current_slugs: set[str]) -> JSONObject:
    parts = []
    for folder, slug, appearance, kind in sorted(gone):
        device = approved.device_names.get(slug, escaped(slug))
        why = "its device is not in the device table" if slug not in current_slugs \
            else "this review did not draw it"
        parts.append(f"{picture_place(kind, device, appearance)} ({why})")
    devices = sorted({approved.device_names.get(key[1], escaped(key[1])) for key in gone})
    return {"severity": "info", "code": "picture-gone",
            "message": "the approved set has pictures this review does not: " + ", ".join(parts),
            "devices": devices}


def attachments(out: str, payload: JSONObject) -> list[str]:
    """The files junit.xml attaches for a payload: approved, new and diff of each changed
    picture, as absolute paths (the form CI systems' attachment readers take)."""
    files = []
    for picture in payload.get("pictures") or []:
        outcome = picture.get("baseline") or {}
        if outcome.get("status") == "changed" and outcome.get("diff"):
            files += [outcome["approved"], picture["file"], outcome["diff"]]
    return [os.path.join(out, f) for f in files]


# -- approving ------------------------------------------------------------------------------

@functools.cache
def _libc() -> ctypes.CDLL:
    return ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


def _exchange(a: str, b: str) -> bool:
    """Swaps what the paths `a` and `b` name in one step (renameat2 RENAME_EXCHANGE); False
    where the system or file system cannot (the caller then renames twice)."""
    renameat2 = getattr(_libc(), "renameat2", None)
    if renameat2 is None:
        return False
    if renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE) == 0:
        return True
    code = ctypes.get_errno()
    if code in (errno.ENOSYS, errno.EINVAL, errno.ENOTSUP):
        return False
    raise OSError(code, os.strerror(code), b)


def _locked_folder(path: str) -> int | None:
    """A descriptor of the folder `path` holding its exclusive lock: the mark of a stage an
    approval is writing. None when another process holds it."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return None
    return fd


def _remove_stale_stages(parent: str, base: str) -> None:
    """Removes the stages beside the set that approvals killed halfway left (no process
    holds their lock); another approval's stage in use is left to it."""
    prefixes = (f".{base}.approving-", f".{base}.old-")
    for entry in os.scandir(parent):
        if not entry.name.startswith(prefixes) or not entry.is_dir(follow_symlinks=False):
            continue
        try:
            fd = _locked_folder(entry.path)
        except OSError:
            continue
        if fd is None:
            continue
        try:
            shutil.rmtree(entry.path, ignore_errors=True)
        finally:
            os.close(fd)


def _keep_beside(old_directory: str, stage: str, payload_folders: Iterable[str]) -> None:
    """Copies into `stage` what the set's folder holds beside its payloads' folders and its
    manifest (a README, .gitattributes, tools/): as it is, links as links, none followed."""
    for entry in sorted(os.scandir(old_directory), key=lambda e: e.name):
        if entry.name == MANIFEST or entry.name in payload_folders:
            continue
        target = os.path.join(stage, entry.name)
        if entry.is_symlink():
            os.symlink(os.readlink(entry.path), target)
        elif entry.is_dir(follow_symlinks=False):
            shutil.copytree(entry.path, target, symlinks=True)
        elif entry.is_file(follow_symlinks=False):
            shutil.copy2(entry.path, target, follow_symlinks=False)


def approve(directory: str, out: str, reviews: ReviewSequence, context: JSONObject,
            only: set[str] | None) -> int:
    """Writes the pictures of `reviews` (made in the review folder `out`; those in `only`, a
    set of folders, or all) as the approved set in `directory`; gives the number of pictures
    written."""
    directory = os.path.abspath(directory)
    check_approve_target(directory)
    parent = os.path.dirname(directory)
    base = os.path.basename(directory)
    old = ApprovedSet(directory) if os.path.isdir(directory) else None
    context_id = _context_id(context)
    stage = lock = None
    try:
        _remove_stale_stages(parent, base)
        stage = tempfile.mkdtemp(prefix=f".{base}.approving-", dir=parent)
        lock = _locked_folder(stage)
        manifest_payloads = []
        contexts = {context_id: context}
        written = 0
        chosen = {r["folder"] for r in reviews} if only is None else only
        if old is not None:
            # The set's payload folders are those with pictures and those its manifest
            # names; everything else in the set's folder is someone's, and stays.
            payload_folders = {key[0] for key in old.pictures} | {
                f for f in old.payloads if is_plain_name(f)} | chosen
            _keep_beside(directory, stage, payload_folders)
        if old is not None and only is not None:
            # The rest of the set stays as it was, with the context it was made in: its
            # pictures as the set's folders hold them (never a path the manifest names,
            # which is outside input), their manifest entries where there are some.
            kept_folders = sorted({key[0] for key in old.pictures} - chosen)
            for key, path in old.pictures.items():
                if key[0] in kept_folders:
                    folder, slug, appearance, kind = key
                    target = os.path.join(stage, folder, f"{slug}-{appearance}", kind + ".png")
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    link_or_copy(path, target, link=False)
            for folder in kept_folders:
                entry = old.payloads.get(folder) or {"name": folder, "folder": folder}
                manifest_payloads.append(entry)
                kept = old.context_of(folder)
                if kept is not None:
                    contexts[entry["context"]] = kept
        for review in reviews:
            if review["folder"] not in chosen:
                continue
            pictures = []
            for (folder, slug, appearance, kind), run, picture in _pictures_of(review):
                target = os.path.join(stage, picture["file"])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                link_or_copy(os.path.join(out, picture["file"]), target, link=False)
                written += 1
                entry = {"file": picture["file"], "kind": kind, "device": run["device"],
                         "slug": slug, "appearance": appearance,
                         "width": picture["width"], "height": picture["height"]}
                # What a later comparison names when one of these families is updated or
                # removed, though the new picture no longer draws it.
                families = _report_families(out, folder, run, kind)
                if families is not None:
                    entry["fontFamilies"] = sorted(families)
                pictures.append(entry)
            manifest_payloads.append({"name": review["name"], "folder": review["folder"],
                                      "context": context_id, "pictures": pictures})
        manifest_payloads.sort(key=lambda p: str(p.get("folder")))
        manifest = {
            "version": MANIFEST_VERSION,
            "about": "Approved pictures of scripts/preview, compared with by --baseline: "
                     "PAYLOAD/DEVICE-APPEARANCE/KIND.png. Record them again with "
                     "scripts/preview --approve DIR PAYLOADS (--only PAYLOAD for one).",
            "contexts": contexts,
            "payloads": manifest_payloads,
        }
        with open(os.path.join(stage, MANIFEST), "w", encoding="utf-8") as f:
            f.write(json.dumps(manifest, indent=2, ensure_ascii=False, sort_keys=False) + "\n")
        os.chmod(stage, 0o755)
        if not os.path.isdir(directory):
            os.rename(stage, directory)
        elif _exchange(stage, directory):
            pass  # the old set is where the stage was, removed below
        else:
            # Without an exchange: the old set aside, then the new one in its place.
            retired = tempfile.mkdtemp(prefix=f".{base}.old-", dir=parent)
            os.rename(directory, os.path.join(retired, "set"))
            try:
                os.rename(stage, directory)
            except OSError:
                os.rename(os.path.join(retired, "set"), directory)
                raise
            finally:
                shutil.rmtree(retired, ignore_errors=True)
            stage = None
        return written
    except (OSError, NotAFile) as e:
        raise BaselineError(f"--approve {file_name(directory)}: the approved set cannot be "
                            f"written: {escaped(e.strerror or e)}", ReviewExit.OUTPUT_FOLDER) from None
    finally:
        if stage is not None:
            shutil.rmtree(stage, ignore_errors=True)
        if lock is not None:
            os.close(lock)
