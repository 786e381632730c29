"""The review's three documents, from the reviews that preview.py made:

  index.html    a static page: the summary table (payload, what the device shows, errors
                and warnings), then a section per payload with its pictures for every
                device and appearance, its findings and its trace. It needs nothing but
                the folder: relative links only, no outside resource, and no script but
                the inline one of the approved pictures' swipe (preview_baseline.py), so it
                opens from file:// and from any CI system's stored artefacts.
  summary.json  the same for machines (its form is in summary_document below).
  junit.xml     one test case per payload, failed by its errors (and, with --strict, by
                its warnings), for CI systems that read JUnit reports.

Every picture is shown at its size in points (its pixels divided by the device's scale),
as the device shows it; the page gives each <img> its pixel size in data attributes, which
the browser check compares with what loaded.
"""

import html
import json
import os
import struct
import xml.etree.ElementTree as ElementTree

import preview_baseline
from preview_findings import shows_line

SUMMARY_VERSION = 1


def png_size(path):
    """(width, height) of a PNG file from its header, or None when it is not one."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def counts(findings, strict):
    errors = sum(1 for f in findings if f["severity"] == "error")
    warnings = sum(1 for f in findings if f["severity"] == "warning")
    failing = errors + (warnings if strict else 0)
    return errors, warnings, failing


def summary_document(reviews, devices, appearances, strict, baseline=None):
    payloads = []
    totals = {"payloads": len(reviews), "errors": 0, "warnings": 0, "failing": 0}
    for review in reviews:
        errors, warnings, failing = counts(review["findings"], strict)
        totals["errors"] += errors
        totals["warnings"] += warnings
        totals["failing"] += 1 if failing else 0
        service = review.get("service") or {}
        displayed = service.get("displayed") or {}
        payloads.append({
            "name": review["name"],
            "source": review["source"],
            "folder": review["folder"],
            "shows": {
                "alert": service.get("alert", bool(displayed.get("title") or displayed.get("body")))
                if service else None,
                "title": displayed.get("title", ""),
                "subtitle": displayed.get("subtitle", ""),
                "body": displayed.get("body", ""),
                "attachments": [a.get("type", "") for a in displayed.get("attachments") or []],
                "extensionRan": service.get("extensionRan") if service else None,
            },
            "errors": errors,
            "warnings": warnings,
            "findings": review["findings"],
            "pictures": [dict(p, device=run["device"], appearance=run["appearance"])
                         for run in review.get("runs") or [] for p in run["pictures"]],
            "note": review.get("note"),
        })
    document = {
        "version": SUMMARY_VERSION,
        "strict": strict,
        "status": 1 if totals["errors"] or (strict and totals["warnings"]) else 0,
        "devices": devices,
        "appearances": appearances,
        "totals": totals,
        "payloads": payloads,
    }
    if baseline is not None:
        document["baseline"] = baseline
    return document


STYLE = """
:root { color-scheme: light dark; --line: #8883; --error: #c62828; --warning: #a86b00;
        --ok: #2e7d32; }
body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; padding: 24px; max-width: 1500px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 40px 0 8px; padding-top: 16px; border-top: 1px solid var(--line); }
h3 { font-size: 15px; margin: 16px 0 6px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 6px 10px; border-bottom: 1px solid var(--line); vertical-align: top; }
td.count { text-align: right; font-variant-numeric: tabular-nums; }
.error { color: var(--error); font-weight: 600; }
.warning { color: var(--warning); font-weight: 600; }
.ok { color: var(--ok); }
.meta { color: #888; }
.screens { display: flex; flex-wrap: wrap; gap: 20px; align-items: flex-start; }
figure { margin: 0; }
figcaption { font-size: 13px; color: #888; margin: 4px 0; }
.pair { display: flex; flex-direction: column; gap: 8px; }
img { display: block; border-radius: 6px; }
pre { background: #8881; padding: 10px; overflow-x: auto; font-size: 12.5px; white-space: pre-wrap; }
ul.findings { padding-left: 20px; }
"""


def _e(text):
    return html.escape(str(text), quote=True)


def _count_cell(n, kind, payload_index=None):
    cls = kind if n else "ok"
    where = f' data-payload="{payload_index}"' if payload_index is not None else ""
    return f'<td class="count {cls}" data-{kind}s="{n}"{where}>{n}</td>'


def index_html(summary, reviews):
    totals = summary["totals"]
    devices = ", ".join(d["name"] for d in summary["devices"])
    out = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<title>Campaign review</title>",
        f"<style>{STYLE}{preview_baseline.STYLE}</style></head><body>",
        "<h1>Campaign review</h1>",
        f'<p class="meta">{totals["payloads"]} payload(s) on {_e(devices)}; '
        f'{_e(" and ".join(summary["appearances"]))}.'
        f'{" Warnings count as errors (--strict)." if summary["strict"] else ""}</p>',
        *[f'<p class="meta">{_e(note)}</p>' for note in summary.get("skipped") or []],
        '<table id="summary"><thead><tr><th>payload</th><th>what the device shows</th>'
        '<th>errors</th><th>warnings</th></tr></thead><tbody>',
    ]
    for i, (payload, review) in enumerate(zip(summary["payloads"], reviews)):
        out.append(
            f'<tr><td><a href="#{_e(payload["folder"])}">{_e(payload["name"])}</a></td>'
            f"<td>{_e(shows_line(review))}</td>"
            f"{_count_cell(payload['errors'], 'error', i)}"
            f"{_count_cell(payload['warnings'], 'warning', i)}</tr>")
    out.append(
        f'</tbody><tfoot><tr><th colspan="2">total</th>'
        f'<td class="count" id="total-errors" data-errors="{totals["errors"]}">{totals["errors"]}</td>'
        f'<td class="count" id="total-warnings" data-warnings="{totals["warnings"]}">'
        f'{totals["warnings"]}</td></tr></tfoot></table>')
    out.append(preview_baseline.review_html(summary))

    for payload, review in zip(summary["payloads"], reviews):
        out.append(f'<section id="{_e(payload["folder"])}">')
        out.append(f"<h2>{_e(payload['name'])}</h2>")
        out.append(f'<p class="meta">{_e(os.path.basename(payload["source"]))} · '
                   f'<a href="{_e(payload["folder"])}/payload.json">payload as delivered</a> · '
                   f'<a href="{_e(payload["folder"])}/service-result.json">service result</a>'
                   + (f" · {_e(payload['note'])}" if payload.get("note") else "") + "</p>")
        if payload["findings"]:
            out.append('<ul class="findings">')
            for finding in payload["findings"]:
                where = f" ({_e(', '.join(finding['devices']))})" if finding.get("devices") else ""
                out.append(f'<li><span class="{finding["severity"]}">{finding["severity"]}</span> '
                           f"{_e(finding['message'])}{where}</li>")
            out.append("</ul>")
        else:
            out.append('<p class="ok">No errors, no warnings.</p>')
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
                        f'data-pixel-height="{picture["height"]}" loading="eager">')
                out.append("</figure>")
            out.append("</div>")
        out.append(preview_baseline.section_html(payload))
        trace = review.get("trace") or []
        host = review.get("hostMessages") or []
        out.append("<h3>Trace</h3><pre>" + _e("\n".join(
            trace + ["   (host) " + line for line in host]) or "(none)") + "</pre>")
        out.append("</section>")
    out.append(preview_baseline.page_script(summary))
    out.append("</body></html>")
    return "\n".join(out) + "\n"


def junit_xml(summary, out):
    totals = summary["totals"]
    suite = ElementTree.Element("testsuite", {
        "name": "campaign review",
        "tests": str(totals["payloads"]),
        "failures": str(totals["failing"]),
        "errors": "0",
        "skipped": "0",
    })
    for payload in summary["payloads"]:
        case = ElementTree.SubElement(suite, "testcase", {
            "classname": "campaign", "name": payload["name"]})
        failing = [f for f in payload["findings"]
                   if f["severity"] == "error" or (summary["strict"] and f["severity"] == "warning")]
        if failing:
            failure = ElementTree.SubElement(case, "failure", {
                "message": failing[0]["message"], "type": failing[0]["code"]})
            failure.text = "\n".join(f"{f['severity']}: {f['message']}" for f in failing)
        others = [f for f in payload["findings"] if f not in failing]
        attached = [f"[[ATTACHMENT|{path}]]" for path in preview_baseline.attachments(out, payload)]
        if others or attached:
            ElementTree.SubElement(case, "system-out").text = "\n".join(
                [f"{f['severity']}: {f['message']}" for f in others] + attached)
    ElementTree.indent(suite)
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + ElementTree.tostring(
        suite, encoding="unicode") + "\n"


def _write(path, text):
    with open(path + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".part", path)


def write_review(out, reviews, devices, appearances, strict, notes=(), baseline=None):
    summary = summary_document(reviews, devices, appearances, strict, baseline)
    # What the intake left out (a link out of a folder given, an earlier review's folder),
    # each note already escaped.
    summary["skipped"] = list(notes)
    _write(os.path.join(out, "summary.json"), json.dumps(summary, indent=2, ensure_ascii=False) + "\n")
    _write(os.path.join(out, "junit.xml"), junit_xml(summary, out))
    _write(os.path.join(out, "index.html"), index_html(summary, reviews))
    return summary
