"""The campaign review's command line (scripts/preview runs it): every payload, on every
iPhone of the device table, light and dark, into one static folder.

    python3 -m campaign_review [--out DIR] [--strict] [--jobs N] [--map-url PREFIX=DIR ...]
               [--allow-private-addresses] [--baseline DIR] [--precision P]
               [--perceptual-precision P] [--approve DIR [--only PAYLOAD]...]
               [--cache DIR] [--cache-size SIZE] [--no-cache] [--shard K/N]
               PAYLOAD_OR_FOLDER...
    python3 -m campaign_review --merge OUT SHARD_DIR...

For each payload, in parallel and each in a folder of its own: the service program runs
on it (the real download; a URL with 127.0.0.1:{{PORT}} is served from the payload's
folder by a loopback server of the payload's own), then, for every device and
appearance, the banner tool draws the banner from what the device displays and the
content program draws the expanded notification from the displayed content's user info.
The findings come from the programs' records and exit statuses (findings.py).
DIR gets index.html, summary.json and junit.xml (page.py), and a folder per
payload with the programs' files. --baseline compares the pictures with an approved set,
--approve writes them as one (baseline.py).

The intake (inputs.py) reads only regular files within the review's size and
leaves out links out of a folder given; the output folder (output_folder.py) is locked for
one review at a time and holds only what a review wrote; the network (network.py)
is the loopback server's and the --map-url folders', private addresses refused unless
--allow-private-addresses. Every text the review did not write is shown escaped
(text.py). The programs and what they list of the platform are programs.py's. Each
payload goes through pipeline.py: its cache (cache.py), its programs (drawing.py for the
drawing), its findings and its record on disk (records.py); progress.py prints as
payloads end; shards.py makes and joins shards; live.py is the live review (--serve).

Exit status: 0 without errors, 1 with at least one (with --strict, warnings count too), 2
when the review itself could not run (no build, a payload named on the command line that
does not exist, a --baseline set that cannot be read, a program that crashed or hung, a
lock or disk that fails), 64 for a usage error, 73 when DIR cannot be made, is in use by
another review or holds what no review wrote, or the --approve set cannot be made. The
build directory comes from NE_BUILD_DIR (scripts/preview builds it).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import signal
import sys
import time
from types import FrameType
from typing import Any, Sequence

from . import baseline
from . import cache
from . import inputs
from . import network
from . import output_folder
from . import page
from . import pipeline
from . import processes
from . import programs
from . import progress
from . import records
from . import shards
from .exit_status import ReviewExit
from .help_format import HelpFormatter
from .text import escaped, file_name

def project_version() -> str:
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(") and " VERSION " in line:
                return line.split(" VERSION ", 1)[1].split()[0].rstrip(")")
    return "unknown"


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="scripts/preview", formatter_class=HelpFormatter,
        description="The campaign review: shows notification payloads as the devices would: "
                    "every payload on every iPhone of the table, light and dark, into one "
                    "static page (index.html), summary.json and junit.xml. "
                    "`scripts/preview --merge OUT SHARD_DIR...` joins the shards of a review; "
                    "`scripts/preview --serve FOLDER` opens the live review, a page on this "
                    "machine where a payload is edited and drawn again as it changes "
                    "(`scripts/preview --serve --help`).")
    parser.add_argument("inputs", nargs="+", metavar="PAYLOAD_OR_FOLDER",
                        help="a payload file (*.json, Xcode's *.apns) or a folder of them")
    parser.add_argument("--out", metavar="DIR",
                        help="where to write the review (default with one payload file: "
                             "preview-NAME; with more: preview-review)")
    parser.add_argument("--strict", action="store_true",
                        help="warnings count as errors for the exit status and junit.xml")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, metavar="N",
                        help="programs run at once (default: the number of processors)")
    parser.add_argument("--version", action="version",
                        version="scripts/preview " + project_version())
    parser.add_argument("--map-url", action="append", default=[], metavar="PREFIX=DIR",
                        help="serve every URL that starts with PREFIX from the files under "
                             "DIR (for a review without a network); repeatable")
    parser.add_argument("--app-name", metavar="NAME",
                        help="the app's name in the expanded notification's header (default: "
                             "the containing app's, when the extension sits in APP.app/PlugIns/)")
    parser.add_argument("--allow-private-addresses", action="store_true",
                        help="let downloads reach loopback, link-local and private addresses "
                             "(refused by default, but for the review's own server)")
    baseline.add_arguments(parser)
    parser.add_argument("--cache", metavar="DIR",
                        help="keep what the programs made for each payload in DIR (default: "
                             "$XDG_CACHE_HOME or ~/.cache, in notification-extensions/"
                             "campaign-review) and run them only on payloads whose inputs "
                             "changed")
    parser.add_argument("--cache-size", type=cache.size_argument,
                        default=cache.DEFAULT_SIZE, metavar="SIZE",
                        help="the most the cache keeps (default 2G); the entries least "
                             "recently used go first")
    parser.add_argument("--no-cache", action="store_true",
                        help="run the programs on every payload, and keep nothing for later")
    parser.add_argument("--one-shot", action="store_true",
                        help="start the drawing programs once per payload instead of keeping "
                             "one loaded per job (--serve): the same pictures and records, "
                             "slower")
    parser.add_argument("--shard", type=shards.shard_argument, metavar="K/N",
                        help="review the K-th of N equal parts of the payloads (by sorted "
                             "name), for `scripts/preview --merge OUT DIR...` to join")
    try:
        arguments = parser.parse_args(argv)
    except SystemExit as e:
        raise SystemExit(ReviewExit.CLEAN if e.code == 0 else ReviewExit.USAGE)
    problem = "--jobs must be at least 1" if arguments.jobs < 1 else \
        baseline.check_arguments(arguments)
    if problem:
        parser.print_usage(sys.stderr)
        print(f"scripts/preview: {problem}", file=sys.stderr)
        raise SystemExit(ReviewExit.USAGE)
    return arguments


def finding_options(arguments: argparse.Namespace,
                    url_map: network.URLMap) -> dict[str, Any]:
    """The options that decide a review's findings beside its payloads and build (which the
    shards' summaries compare): what a shard's identity holds of the command line. The
    --map-url folders by their prefixes only: each CI job has the folders at a path of its
    own."""
    return {"strict": arguments.strict, "allowPrivate": arguments.allow_private_addresses,
            "appName": arguments.app_name, "mapped": [prefix for prefix, _ in url_map.pairs],
            "baseline": arguments.baseline is not None, "precision": arguments.precision,
            "perceptualPrecision": arguments.perceptual_precision}


def default_out(paths: Sequence[str]) -> str:
    if len(paths) == 1 and not os.path.isdir(paths[0]):
        return "preview-" + os.path.splitext(os.path.basename(paths[0]))[0]
    return "preview-review"


# What ends the review from outside: it ends its programs and its partial files, then
# dies by the signal, as its caller expects.
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


class EndedBySignal(BaseException):
    """Raised in the main thread by a signal of ENDING_SIGNALS; unwinds what the review was
    doing (its partial files removed on the way) up to main."""

    def __init__(self, number: int) -> None:
        super().__init__(number)
        self.number = number


def _ended_by(number: int, frame: FrameType | None) -> None:
    processes.end_all()
    raise EndedBySignal(number)


def main(argv: list[str]) -> int:
    """The review's exit status. What keeps the review itself from running to its end (a
    disk that fills, a file system error, memory that runs out, a document nested past
    what can be read) is one line and status 2, never a traceback: CI reads 1 as the
    campaign's error. Ended by SIGTERM, SIGINT or SIGHUP, it ends its programs (their
    process groups) and removes its partial files before it dies by that signal."""
    if argv[:1] != ["--serve"]:  # the live review handles them itself
        for number in ENDING_SIGNALS:
            signal.signal(number, _ended_by)
    try:
        return _main(argv)
    except EndedBySignal as e:
        # Whatever a review thread started while the main thread unwound.
        processes.end_all()
        sys.stdout.flush()
        signal.signal(e.number, signal.SIG_DFL)
        os.kill(os.getpid(), e.number)
        return 128 + e.number
    except MemoryError:
        what = "it ran out of memory"
    except RecursionError:
        what = "a document it read is nested too deep"
    except OSError as e:
        where = f"{file_name(e.filename)}: " if e.filename else ""
        what = f"{where}{escaped(e.strerror or e)}"
    print(f"scripts/preview: the review could not run to its end: {what}", file=sys.stderr)
    return ReviewExit.CANNOT_RUN


def _main(argv: list[str]) -> int:
    if argv[:1] == ["--merge"]:
        return shards.main(argv[1:])
    if argv[:1] == ["--serve"]:
        from . import live
        return live.main(argv[1:])
    arguments = parse_arguments(argv)
    try:
        url_map = network.URLMap(arguments.map_url)
    except network.MapError as e:
        print(f"scripts/preview: {e}", file=sys.stderr)
        return ReviewExit.USAGE
    out = os.path.abspath(arguments.out or default_out(arguments.inputs))
    notes: list[str] = []
    try:
        payloads = inputs.collect(arguments.inputs, skip=[out], notes=notes)
    except inputs.InputError as e:
        print(f"scripts/preview: {e}", file=sys.stderr)
        return ReviewExit.CANNOT_RUN
    try:
        with output_folder.OutputFolder(out) as folder:
            try:
                return review_all(arguments, payloads, notes, folder, url_map)
            except EndedBySignal:
                folder.remove_partial_files()
                raise
    except output_folder.OutputFolderError as e:
        print(f"scripts/preview: {e}", file=sys.stderr)
        return e.status


def review_all(arguments: argparse.Namespace, payloads: list[inputs.Payload],
               notes: list[str], out_folder: output_folder.OutputFolder,
               url_map: network.URLMap) -> int:
    out = out_folder.path
    for note in notes:
        print(f"scripts/preview: {note}", file=sys.stderr)
    build_dir = os.environ.get("NE_BUILD_DIR", "build")
    try:
        tools = programs.Tools(build_dir)
    except programs.ReviewCannotRun as e:
        print(f"scripts/preview: the review cannot run: {e}", file=sys.stderr)
        return ReviewExit.CANNOT_RUN
    tools.app_name = arguments.app_name
    runner = programs.Runner(arguments.jobs,
                             programs.resident_programs(tools, arguments.one_shot))
    # Folder names are the whole campaign's, so that a shard's folders are the ones the
    # unsharded review would make and the shards' merge is that review.
    folders = inputs.folder_names(payloads, taken=output_folder.OWN_FILES)
    try:
        only = baseline.selected_folders(arguments.only, payloads, folders) \
            if arguments.only else None
        if arguments.approve:
            baseline.check_approve_target(arguments.approve)
        approved = baseline.ApprovedSet(arguments.baseline) if arguments.baseline else None
        if approved and not os.access(tools.compare, os.X_OK):
            print(f"scripts/preview: the review cannot run: {tools.compare} is not built "
                  f"(NE_BUILD_DIR={build_dir})", file=sys.stderr)
            return ReviewExit.CANNOT_RUN
    except baseline.BaselineError as e:
        print(f"scripts/preview: {e}", file=sys.stderr)
        return int(e.status)
    for note in approved.notes if approved else []:
        print(f"scripts/preview: --baseline: {note}", file=sys.stderr)
    context = None
    if approved or arguments.approve:
        context = baseline.current_context(
            tools, build_dir, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    campaign = len(payloads)
    chosen = list(range(campaign))
    if arguments.shard:
        chosen = shards.shard_part(payloads, *arguments.shard)
    kept = fingerprint = None
    if not arguments.no_cache:
        cache_dir = os.path.abspath(arguments.cache or cache.default_folder())
        try:
            kept = cache.Cache(cache_dir, url_map, arguments.cache_size)
            fingerprint = tools.fingerprint(
                [arguments.allow_private_addresses, arguments.app_name]
                + [list(p) for p in url_map.pairs])
        except OSError as e:
            print(f"scripts/preview: {file_name(cache_dir)}: the cache cannot be made "
                  f"({e.strerror}); reviewing without it", file=sys.stderr)
            kept = None

    # The comparison with approved pictures is made after the cache (a changed approved set
    # is seen), so its findings are not in the payloads' kept records.
    reviewer = pipeline.Reviewer(pipeline.Setup(
        tools, runner, url_map, arguments.allow_private_addresses, out_folder, kept,
        fingerprint))
    single = len(chosen) == 1
    meter = progress.Progress(len(chosen), sys.stdout, sys.stderr)
    meter.started()

    # A build that no payload can be reviewed with (a broken bundle, a program that cannot
    # start) ends the review at once: one failure of the review's, not one per payload.
    broken: list[str] = []

    def one(index: int, cached_only: bool = False) -> records.ReviewItem | None:
        if broken:
            return None
        taken = reviewer.take(payloads[index], folders[index], cached_only)
        if taken is None:
            return None
        review, item = taken
        if review.get("brokenBuild"):
            # Its findings say nothing of the payload: only the review's failure is shown.
            broken.append(review["brokenBuild"])
            return None
        meter.finished(review, single)
        return item

    started = time.time()
    # What the cache has needs no program: taken first, in this thread; the rest in parallel.
    items = {i: one(i, cached_only=True) for i in chosen}
    to_run = [i for i in chosen if items[i] is None]
    workers = max(1, min(len(to_run), arguments.jobs))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        items.update(zip(to_run, pool.map(one, to_run)))
    reviewed = [i for i in chosen if items[i] is not None]
    reviews: records.ReviewSequence = records.Reviews(
        item for item in (items[i] for i in reviewed) if item is not None)
    meter.close()
    out_folder.remove_others(folders[i] for i in reviewed)
    if broken:
        print(f"scripts/preview: the review could not run: {broken[0]}", file=sys.stderr)
    if kept is not None:
        for note in kept.notes:
            print(f"scripts/preview: the cache: {note}", file=sys.stderr)
        kept.trim()
    if approved:
        # The comparison adds to each payload's record: the records are held in memory
        # (compact, without what only the findings needed).
        reviews = list(reviews)

    comparison = None
    if approved:
        assert context is not None  # made above for --baseline and --approve
        comparison = baseline.compare(out, reviews, approved, context, arguments,
                                      tools.compare, arguments.jobs)
    try:
        summary = page.write_review(out, reviews, tools.devices, tools.appearances,
                                    arguments.strict, notes, comparison, started=started,
                                    seconds=time.time() - started,
                                    broken_build=broken[0] if broken else None)
    except OSError as e:
        print(f"scripts/preview: {file_name(out)}: the review's documents cannot be written: "
              f"{escaped(e.strerror or e)}", file=sys.stderr)
        return ReviewExit.CANNOT_RUN
    if broken:
        print(f"  {file_name(os.path.join(out, 'index.html'))}")
        return ReviewExit.CANNOT_RUN
    if arguments.shard:
        shards.write_shard(out, arguments.shard, campaign,
                           [folders[i] for i in chosen], chosen, started,
                           shards.campaign_identity(payloads, finding_options(arguments, url_map)))
    totals = summary["totals"]
    cached = f"; {reviewer.reused} from the cache" if reviewer.reused else ""
    print(f"Review of {totals['payloads']} payload(s): {totals['errors']} error(s), "
          f"{totals['warnings']} warning(s), {totals['info']} info on {len(tools.devices)} "
          f"devices, {' and '.join(tools.appearances)}{cached}")
    if comparison:
        t = comparison["totals"]
        print(f"Approved pictures ({file_name(arguments.baseline)}): {t['compared']} compared, "
              f"{t['changed']} changed, {t['new']} new, {t['gone']} gone")
        for finding in comparison["findings"]:
            print(f"  {finding['severity']}: {finding['message']}")
        # The payloads' lines were printed as each ended, before the comparison.
        for review in reviews:
            for finding in review["findings"]:
                if finding.get("code", "").startswith("picture-"):
                    print(f"  {review['name']}: {finding['severity']}: {finding['message']} "
                          f"[{finding['code']}]")
    print(f"  {file_name(os.path.join(out, 'index.html'))}")
    if arguments.approve:
        assert context is not None  # made above for --baseline and --approve
        try:
            written = baseline.approve(arguments.approve, out, reviews, context, only)
        except baseline.BaselineError as e:
            print(f"scripts/preview: {e}", file=sys.stderr)
            return int(e.status)
        print(f"Approved {written} picture(s) of {len(only) if only else len(reviews)} "
              f"payload(s) into {file_name(arguments.approve)}")
    return int(summary["status"])

