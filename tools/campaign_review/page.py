"""The review's three documents, from the reviews that pipeline.py made:

  index.html    a static page: the summary table (payload, what the device shows, its
                findings' codes, errors, warnings and info), worst first, with buttons
                that filter it; then a section per payload with what the device shows,
                its findings, its pictures for every device and appearance and its trace,
                folded unless the payload has an error and its pictures loaded as they
                come into view, so that the page of thousands of payloads opens at once.
                It needs nothing but the folder: relative links only, no outside
                resource, and no script but inline ones (the filter; the approved
                pictures' swipe), so it opens from file:// and from
                any CI system's stored artefacts. Every piece of payload text is
                isolated for its direction (<bdi>, dir="auto").
  summary.json  the same for machines (its form is in summary_document below).
  junit.xml     one test case per payload, failed by its errors (and, with --strict, by
                its warnings), with its warnings as properties and every finding and
                picture ([[ATTACHMENT|path]]) in its system-out, for CI systems that read
                JUnit reports.

The comparison with an approved set is drawn here too, from what baseline.compare put in
the summary (its totals and findings, and each picture's outcome): the baseline module
gives data, this one the HTML.

Every picture is shown at its size in points (its pixels divided by the device's scale),
as the device shows it; the page gives each <img> its pixel size in data attributes, which
the browser check compares with what loaded.
"""

from __future__ import annotations

import datetime
import html
import json
import os
import re
import stat
import struct
import time
import xml.etree.ElementTree as ElementTree
from typing import Any, Iterable

from . import baseline
from .exit_status import ReviewExit
from .findings import folded, ordered
from .records import JSONObject, ReviewSequence, write_atomically
from .text import escaped

# 2: the severity info; every finding's devices; the cut findings named per label (the
# expanded view's body-cut became expanded-body-cut); info in the totals.
SUMMARY_VERSION = 2


def png_size(path: str) -> tuple[int, int] | None:
    """(width, height) of a PNG file from its header, or None when it is not one."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", head[16:24])
    return int(width), int(height)


def counts(findings: list[JSONObject], strict: bool) -> tuple[int, int, int, int]:
    errors = sum(1 for f in findings if f["severity"] == "error")
    warnings = sum(1 for f in findings if f["severity"] == "warning")
    info = sum(1 for f in findings if f["severity"] == "info")
    failing = errors + (warnings if strict else 0)
    return errors, warnings, info, failing


def summary_document(reviews: ReviewSequence, devices: list[JSONObject],
                     appearances: list[str], strict: bool, comparison: JSONObject | None = None,
                     broken_build: str | None = None) -> JSONObject:
    payloads = []
    totals = {"payloads": len(reviews), "errors": 0, "warnings": 0, "info": 0, "failing": 0}
    # A build that no payload can be reviewed with is the review's one failure, first.
    could_not_run = [broken_build] if broken_build else []
    for review in reviews:
        # The comparison with an approved set adds its findings after the review's own.
        review["findings"] = ordered(review["findings"])
        errors, warnings, info, failing = counts(review["findings"], strict)
        totals["errors"] += errors
        totals["warnings"] += warnings
        totals["info"] += info
        totals["failing"] += 1 if failing else 0
        could_not_run.extend(f"{review['name']}: {c}" for c in review.get("crashed") or [])
        service = review.get("service") or {}
        displayed = service.get("displayed") or {}
        payloads.append({
            "name": review["name"],
            "relativeName": review.get("relativeName") or review["name"],
            "source": review["source"],
            "folder": review["folder"],
            "shows": {
                "alert": service.get("alert", bool(displayed.get("title") or displayed.get("body")))
                if service else None,
                # The displayed texts are the payload's, as the service program recorded them.
                "title": escaped(displayed.get("title", "")),
                "subtitle": escaped(displayed.get("subtitle", "")),
                "body": escaped(displayed.get("body", "")),
                "attachments": [escaped(a.get("type", "")) for a in displayed.get("attachments") or []],
                "extensionRan": service.get("extensionRan") if service else None,
            },
            "errors": errors,
            "warnings": warnings,
            "info": info,
            "findings": review["findings"],
            "pictures": [dict(p, device=run["device"], appearance=run["appearance"])
                         for run in review.get("runs") or [] for p in run["pictures"]],
            "seconds": round(review.get("seconds", 0.0), 3),
            "couldNotRun": review.get("crashed") or [],
            "note": review.get("note"),
        })
    # A program that crashed or hung, or a payload's folder that could not be written: what
    # the review found is not the payloads' verdict.
    if could_not_run:
        status = ReviewExit.CANNOT_RUN
    elif totals["errors"] or (strict and totals["warnings"]):
        status = ReviewExit.FINDINGS
    else:
        status = ReviewExit.CLEAN
    document = {
        "version": SUMMARY_VERSION,
        "strict": strict,
        "status": status,
        "couldNotRun": could_not_run,
        "brokenBuild": broken_build,
        "devices": devices,
        "appearances": appearances,
        "totals": totals,
        "payloads": payloads,
    }
    if comparison is not None:
        document["baseline"] = comparison
    return document


STYLE = """
:root { color-scheme: light dark; --line: #8883; --error: #c62828; --warning: #a86b00;
        --info: #888; --ok: #2e7d32; }
body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; padding: 24px; max-width: 1500px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 40px 0 8px; padding-top: 16px; border-top: 1px solid var(--line); }
section > details > summary { cursor: pointer; margin: 24px 0 8px; padding-top: 12px;
                              border-top: 1px solid var(--line); }
section > details > summary h2 { display: inline; margin: 0; padding: 0; border: 0; }
h3 { font-size: 15px; margin: 16px 0 6px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 6px 10px; border-bottom: 1px solid var(--line); vertical-align: top; }
td.count { text-align: right; font-variant-numeric: tabular-nums; }
.error { color: var(--error); font-weight: 600; }
.warning { color: var(--warning); font-weight: 600; }
.info { color: var(--info); }
li[data-severity="info"] { color: var(--info); }
.ok { color: var(--ok); }
.meta { color: #888; }
.fold { display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 2; line-clamp: 2;
        overflow: hidden; max-width: 46em; }
.codes { display: flex; flex-wrap: wrap; gap: 4px; }
.code { font: 12px/1.6 ui-monospace, monospace; padding: 0 5px; border-radius: 4px;
        border: 1px solid currentColor; white-space: nowrap; }
.filters { margin: 12px 0; display: flex; gap: 8px; }
.filters button { font: inherit; padding: 4px 12px; border-radius: 14px; border: 1px solid var(--line);
                  background: none; color: inherit; cursor: pointer; }
.filters button[aria-pressed="true"] { background: #8883; font-weight: 600; }
tr[hidden] { display: none; }
dl.shows { display: grid; grid-template-columns: max-content 1fr; gap: 2px 12px; margin: 8px 0; }
dl.shows dt { color: #888; }
dl.shows dd { margin: 0; white-space: pre-wrap; }
.screens { display: flex; flex-wrap: wrap; gap: 20px; align-items: flex-start; }
figure { margin: 0; }
figcaption { font-size: 13px; color: #888; margin: 4px 0; }
.pair { display: flex; flex-direction: column; gap: 8px; }
img { display: block; border-radius: 6px; }
pre { background: #8881; padding: 10px; overflow-x: auto; font-size: 12.5px; white-space: pre-wrap; }
ul.findings { padding-left: 20px; }
"""

# The filter buttons: the summary's rows with an error, with a warning, or all. Inline, so
# that the page still needs nothing from outside its file.
SCRIPT = """
for (const button of document.querySelectorAll(".filters button")) {
  button.addEventListener("click", () => {
    const filter = button.dataset.filter;
    for (const other of document.querySelectorAll(".filters button")) {
      other.setAttribute("aria-pressed", String(other === button));
    }
    for (const row of document.querySelectorAll("#summary tbody tr")) {
      row.hidden = filter !== "all" && Number(row.dataset[filter + "s"]) === 0;
    }
  });
}
"""

# A payload's text quoted in a message, as findings.shown writes it.
QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"')


def _e(text: Any) -> str:
    """Text of any origin as HTML: escaped as every document shows text (text.escaped: no
    control, line or direction character, nothing XML does not allow), then for HTML."""
    return html.escape(escaped(text), quote=True)


# -- the comparison with the approved pictures (baseline.compare's data in the summary) --

BASELINE_STYLE = """
.info { color: #1565c0; font-weight: 600; }
.compare { margin: 16px 0; }
.compare .panes { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
.compare .stack { position: relative; --split: 50%; }
.compare .stack img { position: absolute; top: 0; left: 0; }
.compare .stack img.over { clip-path: inset(0 0 0 var(--split)); }
.compare input[type=range] { display: block; width: 100%; margin: 6px 0 0; }
.compare button { font: inherit; font-size: 12px; margin-left: 8px; }
"""

# Swipe between the approved picture (left of the line) and the new one (right of it); the
# button shows either whole. Without the script the page shows both halves at the middle.
BASELINE_SCRIPT = """
document.querySelectorAll(".swipe").forEach(function (swipe) {
  var stack = swipe.querySelector(".stack");
  var range = swipe.querySelector("input[type=range]");
  var flip = swipe.querySelector("button");
  function show(value) {
    range.value = String(value);
    stack.style.setProperty("--split", value + "%");
    flip.textContent = Number(value) >= 50 ? "show new" : "show approved";
  }
  range.addEventListener("input", function () { show(range.value); });
  flip.addEventListener("click", function () { show(Number(range.value) >= 50 ? 0 : 100); });
  show(range.value);
});
"""


def _img(src: str, cls: str, alt: str, width: int, height: int, scale: float) -> str:
    return (f'<img class="{cls}" src="{_e(src)}" alt="{_e(alt)}" width="{width / scale:g}" '
            f'height="{height / scale:g}" data-pixel-width="{width}" '
            f'data-pixel-height="{height}" loading="eager">')


def _comparison_html(summary: JSONObject) -> str:
    """The comparison's line under the summary table, and its findings of no payload."""
    comparison = summary.get("baseline")
    if not comparison:
        return ""
    t = comparison["totals"]
    out = [f'<p class="meta" id="baseline">Compared with the approved pictures in '
           f'{_e(comparison["directory"])}: {t["compared"]} compared, {t["changed"]} changed, '
           f'{t["new"]} new, {t["gone"]} gone (precision {comparison["precision"]:g}, perceptual '
           f'precision {comparison["perceptualPrecision"]:g}).'
           + ("" if comparison["manifest"] else f" The set has no {baseline.MANIFEST}.")
           + "</p>"]
    if comparison["findings"]:
        out.append('<ul class="findings">')
        for finding in comparison["findings"]:
            out.append(f'<li><span class="{_e(finding["severity"])}">{_e(finding["severity"])}'
                       f'</span> {_e(finding["message"])}</li>')
        out.append("</ul>")
    return "\n".join(out)


def _compared_pictures_html(payload: JSONObject) -> str:
    """Approved, new and diff of each changed picture of one payload, side by side, and the
    two laid over each other with a swipe between them."""
    out: list[str] = []
    for picture in payload.get("pictures") or []:
        outcome = picture.get("baseline") or {}
        if outcome.get("status") != "changed" or not outcome.get("diff"):
            continue
        scale = picture.get("scale") or 1
        what = baseline.picture_place(picture["kind"], picture["device"],
                                      picture["appearance"])
        aw, ah = outcome["approvedSize"]
        nw, nh = picture["width"], picture["height"]
        uw, uh = max(aw, nw), max(ah, nh)
        out.append(f'<div class="compare" data-file="{_e(picture["file"])}">')
        out.append(f"<h3>{_e(what[0].upper() + what[1:])}: "
                   f"{_e(baseline.percent(outcome['changedShare']))} changed"
                   + (f", {aw} x {ah} -> {nw} x {nh} pixels" if (aw, ah) != (nw, nh) else "")
                   + "</h3>")
        out.append('<div class="panes">')
        for label, src, cls, w, h in (("approved", outcome["approved"], "approved", aw, ah),
                                      ("new", picture["file"], "new", nw, nh),
                                      ("diff: changed pixels marked", outcome["diff"], "diff", uw, uh)):
            out.append(f"<figure><figcaption>{_e(label)}</figcaption>"
                       + _img(src, cls, f"{label}: {what}", w, h, scale) + "</figure>")
        out.append(
            f'<figure class="swipe"><figcaption>approved | new<button type="button">show '
            f'approved</button></figcaption><div class="stack" style="width: {uw / scale:g}px; '
            f'height: {uh / scale:g}px">'
            + _img(outcome["approved"], "under", f"approved: {what}", aw, ah, scale)
            + _img(picture["file"], "over", f"new: {what}", nw, nh, scale)
            + '</div><input type="range" min="0" max="100" value="50" '
              'aria-label="swipe between the approved and the new '
              f'{_e(baseline.KIND_NAMES[picture["kind"]])}">'
              "</figure>")
        out.append("</div></div>")
    return "\n".join(out)


def _comparison_script(summary: JSONObject) -> str:
    compared = any((p.get("baseline") or {}).get("diff")
                   for payload in summary["payloads"] for p in payload.get("pictures") or [])
    return f"<script>{BASELINE_SCRIPT}</script>" if compared else ""


def _isolated(text: Any) -> str:
    """Payload text, isolated for its direction so that Arabic or Hebrew reads in order
    and cannot reorder what stands around it."""
    return f"<bdi>{_e(text)}</bdi>"


def _message_html(message: str) -> str:
    """A finding's message with every quoted piece of payload text isolated."""
    out, taken = [], 0
    for match in QUOTED.finditer(message):
        out.append(_e(message[taken:match.start()]))
        out.append(_isolated(match.group(0)))
        taken = match.end()
    out.append(_e(message[taken:]))
    return "".join(out)


def _count_cell(n: int, severity: str, payload_index: int) -> str:
    cls = severity if n else "ok"
    return f'<td class="count {cls}" data-{severity}s="{n}" data-payload="{payload_index}">{n}</td>'


def _codes_cell(findings: list[JSONObject]) -> str:
    seen: dict[tuple[str, str], int] = {}
    for finding in findings:
        key = (finding["severity"], finding["code"])
        seen[key] = seen.get(key, 0) + 1
    spans = [f'<span class="code {severity}" title="{severity}">{_e(code)}'
             f'{f" ×{n}" if n > 1 else ""}</span>' for (severity, code), n in seen.items()]
    return f'<td><div class="codes">{"".join(spans)}</div></td>'


def _shows_cell(review: JSONObject) -> str:
    if review.get("jsonError"):
        return '<td class="meta">nothing: the payload is not valid JSON</td>'
    service = review.get("service")
    if service is None:
        return '<td class="meta">nothing: the service program did not run to the end</td>'
    displayed = service.get("displayed") or {}
    pieces = [f"<strong>{_isolated(folded(displayed['title'], 60))}</strong>"
              if displayed.get("title") else ""]
    for field in ("subtitle", "body"):
        if displayed.get(field):
            pieces.append(_isolated(folded(displayed[field])))
    count = len(displayed.get("attachments") or [])
    pieces.append(f'<span class="meta">{count} attachment{"s" if count != 1 else ""}</span>')
    return f'<td><div class="fold">{" · ".join(p for p in pieces if p)}</div></td>'


def worst_first(summary: JSONObject) -> list[int]:
    """The payloads' indices, those with the most errors first, then warnings, then info;
    in the review's order among equals."""
    payloads = summary["payloads"]
    return sorted(range(len(payloads)), key=lambda i: (
        -payloads[i]["errors"], -payloads[i]["warnings"], -payloads[i]["info"], i))


def index_html(summary: JSONObject, reviews: ReviewSequence,
               review_folder: str | None = None) -> str:
    totals = summary["totals"]
    devices = ", ".join(d["name"] for d in summary["devices"])
    order = worst_first(summary)
    with_errors = sum(1 for p in summary["payloads"] if p["errors"])
    with_warnings = sum(1 for p in summary["payloads"] if p["warnings"])
    out = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<title>Campaign review</title>",
        f"<style>{STYLE}{BASELINE_STYLE}</style></head><body>",
        "<h1>Campaign review</h1>",
        f'<p class="meta">{totals["payloads"]} payload(s) on {_e(devices)}; '
        f'{_e(" and ".join(summary["appearances"]))}.'
        f'{" Warnings count as errors (--strict)." if summary["strict"] else ""}</p>',
        '<p class="meta">The pictures are drawn with substitutes for the device\'s fonts '
        "(Roboto, Noto, DejaVu), whose widths are close to the device's but not the same: a "
        "text that is cut, or not, near the edge of its label is this machine's reading, and "
        "may-cut names the labels that close.</p>",
        *[f'<p class="meta">{_e(note)}</p>' for note in summary.get("skipped") or []],
    ]
    for failure in summary.get("couldNotRun") or []:
        out.append(f'<p class="error">The review could not run: {_message_html(failure)}</p>')
    out += [
        '<div class="filters" role="group" aria-label="Show the payloads">'
        f'<button type="button" data-filter="error" aria-pressed="false">with errors ({with_errors})</button>'
        f'<button type="button" data-filter="warning" aria-pressed="false">with warnings ({with_warnings})</button>'
        f'<button type="button" data-filter="all" aria-pressed="true">all ({totals["payloads"]})</button>'
        "</div>",
        '<table id="summary"><thead><tr><th>payload</th><th>what the device shows</th>'
        '<th>findings</th><th>errors</th><th>warnings</th><th>info</th></tr></thead><tbody>',
    ]
    for i in order:
        payload, review = summary["payloads"][i], reviews[i]
        out.append(
            f'<tr data-errors="{payload["errors"]}" data-warnings="{payload["warnings"]}" '
            f'data-infos="{payload["info"]}">'
            f'<td><a href="#{_e(payload["folder"])}">{_isolated(payload["name"])}</a></td>'
            f"{_shows_cell(review)}{_codes_cell(payload['findings'])}"
            f"{_count_cell(payload['errors'], 'error', i)}"
            f"{_count_cell(payload['warnings'], 'warning', i)}"
            f"{_count_cell(payload['info'], 'info', i)}</tr>")
    out.append(
        f'</tbody><tfoot><tr><th colspan="3">total</th>'
        f'<td class="count" id="total-errors" data-errors="{totals["errors"]}">{totals["errors"]}</td>'
        f'<td class="count" id="total-warnings" data-warnings="{totals["warnings"]}">'
        f'{totals["warnings"]}</td>'
        f'<td class="count" id="total-info" data-infos="{totals["info"]}">{totals["info"]}</td>'
        "</tr></tfoot></table>")
    out.append(_comparison_html(summary))

    for i in order:
        payload, review = summary["payloads"][i], reviews[i]
        # Folded unless it has an error, so a campaign's page opens at its summary; its
        # pictures load only as they come into view (loading="lazy", sized beforehand).
        opened = " open" if payload["errors"] else ""
        out.append(f'<section id="{_e(payload["folder"])}"><details{opened}>')
        out.append(f"<summary><h2>{_isolated(payload['name'])}</h2> "
                   f'<span class="meta">{payload["errors"]} error(s), '
                   f'{payload["warnings"]} warning(s)</span></summary>')
        out.append(f'<p class="meta">{_isolated(os.path.basename(payload["source"]))} · '
                   f'<a href="{_e(payload["folder"])}/payload.json">payload as delivered</a> · '
                   f'<a href="{_e(payload["folder"])}/service-result.json">service result</a>'
                   + (f" · {_e(payload['note'])}" if payload.get("note") else "") + "</p>")
        if review.get("service"):
            displayed = review["service"].get("displayed") or {}
            out.append('<dl class="shows">')
            for field in ("title", "subtitle", "body"):
                if displayed.get(field):
                    out.append(f'<dt>{field}</dt><dd dir="auto">{_e(displayed[field])}</dd>')
            out.append("</dl>")
        if payload["findings"]:
            out.append('<ul class="findings">')
            for finding in payload["findings"]:
                severity = finding["severity"]
                out.append(f'<li data-severity="{severity}" data-code="{_e(finding["code"])}">'
                           f'<span class="{severity}">{severity}</span> '
                           f'<code>{_e(finding["code"])}</code> {_message_html(finding["message"])}</li>')
            out.append("</ul>")
        else:
            out.append('<p class="ok">No findings.</p>')
        runs = review.get("runs") or []
        if runs:
            out.append('<div class="screens">')
            for run in runs:
                out.append(f'<figure class="pair"><figcaption>{_e(run["device"])}, '
                           f'{_e(run["appearance"])}</figcaption>')
                if not run["pictures"]:
                    out.append("<p>nothing drawn</p>")
                for picture in run["pictures"]:
                    scale = picture["scale"] or 1
                    out.append(
                        f'<img src="{_e(picture["file"])}" alt="{_e(picture["kind"])} on '
                        f'{_e(run["device"])}, {_e(run["appearance"])}" '
                        f'width="{picture["width"] / scale:g}" height="{picture["height"] / scale:g}" '
                        f'data-pixel-width="{picture["width"]}" '
                        f'data-pixel-height="{picture["height"]}" loading="lazy">')
                out.append("</figure>")
            out.append("</div>")
        out.append(_compared_pictures_html(payload))
        trace = review.get("trace") or []
        host = review.get("hostMessages") or []
        lines = trace + ["   (host) " + line for line in host]
        out.append("<h3>Trace</h3><pre>" + ("\n".join(_isolated(line) for line in lines)
                                            or "(none)") + "</pre>")
        said = _program_messages(review_folder, payload["folder"]) if review_folder else []
        if said:
            out.append('<p class="meta">What the programs said on standard error: '
                       + ", ".join(f'<a href="{_e(payload["folder"])}/{name}">{_e(what)}</a>'
                                   for name, what in said) + "</p>")
        out.append("</details></section>")
    out.append(f"<script>{SCRIPT}</script>")
    out.append(_comparison_script(summary))
    out.append("</body></html>")
    return "\n".join(out) + "\n"


# Each program's standard error in a payload's folder, as the page names it.
PROGRAM_MESSAGES = (("service.stderr.txt", "the service program"),
                    ("service-refused.stderr.txt", "the service program, at the APNs size"),
                    ("banner.stderr.txt", "the banner tool"),
                    ("content.stderr.txt", "the content program"))


def _program_messages(out: str, folder: str) -> list[tuple[str, str]]:
    """The programs' standard error files in OUT/FOLDER that hold something (a regular
    file, not a link), as (file name, what said it)."""
    said = []
    for name, what in PROGRAM_MESSAGES:
        try:
            info = os.lstat(os.path.join(out, folder, name))
        except (OSError, TypeError):
            continue
        if stat.S_ISREG(info.st_mode) and info.st_size > 0:
            said.append((name, what))
    return said


def _attachment_path(out: str, file: str) -> str:
    """A picture's path as the JUnit attachment convention reads it: relative to where the
    review ran (the CI job's folder) when it is below it, else absolute."""
    path = os.path.join(out, file)  # `file` may be absolute already
    relative = os.path.relpath(path)
    return path if relative.startswith(os.pardir) else relative


def _finding_line(finding: JSONObject) -> str:
    devices = finding.get("devices")
    # A screen as {"device", "appearance"}; the approved pictures' findings name devices.
    where = "" if devices in (None, "all") or not devices else " [" + ", ".join(
        f"{d['device']}-{d['appearance']}" if isinstance(d, dict) else str(d)
        for d in devices) + "]"
    # As the terminal prints it; one line, of what XML allows, whatever the finding holds.
    return escaped(f"{finding['severity']}: {finding['message']} [{finding['code']}]{where}")


def junit_xml(summary: JSONObject, out: str, started: float) -> str:
    totals = summary["totals"]
    crashed = sum(1 for p in summary["payloads"] if p.get("couldNotRun"))
    suite = ElementTree.Element("testsuite", {
        "name": "campaign review",
        "tests": str(totals["payloads"]),
        "failures": str(totals["failing"]),
        "errors": str(crashed),
        "skipped": "0",
        "time": f"{summary.get('seconds', 0.0):.3f}",
        "timestamp": datetime.datetime.fromtimestamp(started).isoformat(timespec="seconds"),
    })
    if summary.get("brokenBuild"):
        # No payload was reviewed: the review's own failure is the one test that failed.
        suite.set("tests", str(int(suite.get("tests", "0")) + 1))
        suite.set("errors", str(int(suite.get("errors", "0")) + 1))
        case = ElementTree.SubElement(suite, "testcase", {"classname": "campaign review",
                                                          "name": "the review itself"})
        ElementTree.SubElement(case, "error", {"message": escaped(summary["brokenBuild"]),
                                               "type": "review-could-not-run"})
    for payload in summary["payloads"]:
        # Named below the folder given, so that a CI system's history of a test holds
        # wherever its runner checks the campaign out.
        case = ElementTree.SubElement(suite, "testcase", {
            "classname": "campaign review",
            "name": escaped(payload.get("relativeName") or payload["name"]),
            "time": f"{payload.get('seconds', 0.0):.3f}"})
        failing = [f for f in payload["findings"]
                   if f["severity"] == "error" or (summary["strict"] and f["severity"] == "warning")]
        warnings = [f for f in payload["findings"] if f["severity"] == "warning"]
        if warnings:
            properties = ElementTree.SubElement(case, "properties")
            for f in warnings:
                ElementTree.SubElement(properties, "property", {
                    "name": escaped(f"warning {f['code']}"), "value": escaped(f["message"])})
        for failure in payload.get("couldNotRun") or []:
            ElementTree.SubElement(case, "error", {"message": escaped(failure),
                                                   "type": "review-could-not-run"})
        if failing:
            failure = ElementTree.SubElement(case, "failure", {
                "message": escaped(failing[0]["message"]), "type": escaped(failing[0]["code"])})
            failure.text = "\n".join(_finding_line(f) for f in failing)
        others = [_finding_line(f) for f in payload["findings"] if f not in failing]
        # Every picture, then the approved and diff pictures of each changed one.
        files = [os.path.join(out, p["file"]) for p in payload["pictures"]]
        files += [f for f in baseline.attachments(out, payload) if f not in files]
        attachments = [f"[[ATTACHMENT|{escaped(_attachment_path(out, f))}]]" for f in files]
        if others or attachments:
            ElementTree.SubElement(case, "system-out").text = "\n".join(others + attachments)
    ElementTree.indent(suite)
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + ElementTree.tostring(
        suite, encoding="unicode") + "\n"


def write_review(out: str, reviews: ReviewSequence, devices: list[JSONObject],
                 appearances: list[str], strict: bool, notes: Iterable[str] = (),
                 comparison: JSONObject | None = None, started: float | None = None,
                 seconds: float = 0.0, broken_build: str | None = None) -> JSONObject:
    started = time.time() if started is None else started
    summary = summary_document(reviews, devices, appearances, strict, comparison, broken_build)
    summary["seconds"] = round(seconds, 3)
    # What the intake left out (a link out of a folder given, an earlier review's folder),
    # each note already escaped.
    summary["skipped"] = list(notes)
    write_atomically(os.path.join(out, "summary.json"), json.dumps(summary, indent=2, ensure_ascii=False) + "\n")
    write_atomically(os.path.join(out, "junit.xml"), junit_xml(summary, out, started))
    write_atomically(os.path.join(out, "index.html"), index_html(summary, reviews, out))
    return summary
