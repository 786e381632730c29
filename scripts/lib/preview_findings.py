"""What a campaign author must know about one reviewed payload, each with a severity:

  error    the device would not show what the author meant: no attachment where the
           payload asks for one (with the reason the records give), plain http blocked by
           App Transport Security, a payload over the APNs size, no alert, a category that
           is not the content extension's, a fatal configuration fault of a program;
  warning  the rest: the body cut in the expanded view, "mutable-content" written other
           than as the number 1, memory over the device's budget, the time limit reached,
           no title or no body, a constraint the layout could not follow.

Every finding comes from the programs' records (the payload as delivered, the service
program's --result with the host's transfers and attachment checks, the content program's
--result) and their exit statuses; none from the text of a log.
"""

import json
import os
import signal

from preview_text import quoted

APNS_LIMIT = 4096
MEMORY_BUDGET = 24 << 20
MIB = 1 << 20
EXIT_CONFIGURATION = 78
# The banner tool's status for a notification without an alert, which has no banner.
EXIT_NO_BANNER = 69
# The platform's attachment types: file extension -> (kind, size limit in bytes).
ATTACHMENT_TYPES = {
    "jpg": ("image", 10 * MIB), "jpeg": ("image", 10 * MIB), "png": ("image", 10 * MIB),
    "gif": ("image", 10 * MIB),
    "mp3": ("audio", 5 * MIB), "m4a": ("audio", 5 * MIB), "wav": ("audio", 5 * MIB),
    "aif": ("audio", 5 * MIB), "aiff": ("audio", 5 * MIB),
    "mp4": ("video", 50 * MIB), "m4v": ("video", 50 * MIB), "mov": ("video", 50 * MIB),
    "mpg": ("video", 50 * MIB), "mpeg": ("video", 50 * MIB), "avi": ("video", 50 * MIB),
}
# The session's error codes (NSURLErrorDomain) that the findings name.
ATS_BLOCKED = -1022
OVER_DOWNLOAD_LIMIT = -1103
# The attachment checks' codes (UNErrorDomain) for the rules the findings name.
UNSUPPORTED_TYPE = 101
OVER_KIND_LIMIT = 102
NOT_OF_ITS_KIND = 105



def shown(text):
    """A payload's text as one quoted token: it cannot break or reorder a line, and a URL's
    password in it is ***."""
    return quoted(text)


def _error_code(entry):
    error = entry.get("error") if isinstance(entry, dict) else None
    return error.get("code") if isinstance(error, dict) else None


def _finding(severity, code, message, devices=None):
    finding = {"severity": severity, "code": code, "message": message}
    if devices:
        finding["devices"] = devices
    return finding


def _status_text(status):
    if status is None:
        return "did not finish within its time bound"
    if status < 0:
        try:
            return f"ended by {signal.Signals(-status).name}"
        except ValueError:
            return f"ended by signal {-status}"
    return f"exited with status {status}"


def _asked_attachment(payload):
    campaign = payload.get("ab") if isinstance(payload, dict) else None
    attachment = campaign.get("att") if isinstance(campaign, dict) else None
    if not isinstance(attachment, dict):
        return None
    url, kind = attachment.get("url"), attachment.get("type")
    if isinstance(url, str) and isinstance(kind, str):
        return {"url": url, "type": kind}
    return None


def _why_no_attachment(service, alert, asked):
    """The reason the records give for an attachment that did not arrive; None when another
    finding already says it."""
    if not service.get("extensionRan", False):
        if not alert:
            return None  # the no-alert error says why the extension did not run
        return "aps.mutable-content is not the number 1, so the service extension does not run"
    if asked["type"].lower() not in ATTACHMENT_TYPES:
        return None  # its own error
    if service.get("expired"):
        return "the time limit ran out before the attachment was ready"
    transfers = [t for t in service.get("transfers") or [] if isinstance(t, dict)]
    if transfers:
        last = transfers[-1]
        code = _error_code(last)
        if code == ATS_BLOCKED:
            return None  # its own error
        if code == OVER_DOWNLOAD_LIMIT:
            return "the attachment is larger than the download limit"
        if code is not None:
            return f"the download failed: {shown(last['error'].get('description', ''))}"
    for check in service.get("attachmentChecks") or []:
        code = _error_code(check)
        if code is None:
            continue
        file = check.get("file") or ""
        kind_limit = ATTACHMENT_TYPES.get(os.path.splitext(file)[1][1:].lower())
        if code == OVER_KIND_LIMIT and kind_limit is not None:
            size = os.path.getsize(file) if os.path.isfile(file) else None
            return (f"the attachment is {f'{size / MIB:.1f} MiB' if size is not None else 'too large'}, "
                    f"over the platform's {kind_limit[1] / MIB:.1f} MiB limit for {kind_limit[0]}")
        if code == NOT_OF_ITS_KIND and kind_limit is not None:
            status = (transfers[-1].get("statusCode") if transfers else None) or 0
            answer = f" (the server answered {status})" if status >= 400 else ""
            article = "an" if kind_limit[0][:1] in "aeiou" else "a"
            return (f"the downloaded file is not {article} {kind_limit[0]} file the platform accepts: its "
                    f"bytes are of another kind, such as an error page{answer}")
        return f"the platform refused the file: {shown(check['error'].get('description', ''))}"
    return "the extension handed the content back without it"


def findings(review):
    """The findings of one review (see preview.py's review_payload for its keys)."""
    found = []
    payload = review.get("payload") or {}
    aps = payload.get("aps") if isinstance(payload.get("aps"), dict) else {}
    size = review.get("payloadBytes", 0)

    if size > APNS_LIMIT:
        found.append(_finding(
            "error", "payload-size",
            f"the payload is {size} bytes, over the {APNS_LIMIT} bytes APNs accepts: APNs "
            f"refuses it (the review ran it with --max-payload-bytes {size})"))

    status = review.get("serviceStatus")
    service = review.get("service")
    if status != 0 or service is None:
        if status == EXIT_CONFIGURATION:
            what = "the service extension's bundle is broken (a fatal configuration fault)"
        elif status in (65, 66):
            what = "the service program refused the payload"
        else:
            what = "the service program failed"
        detail = "; ".join(review.get("hostMessages") or [])[:400]
        found.append(_finding("error", "service-failed",
                              f"{what}: it {_status_text(status)}" + (f": {detail}" if detail else "")))
        return found

    if service.get("interrupted"):
        found.append(_finding("error", "interrupted",
                              f"the service program was ended by {service['interrupted']}"))
    displayed = service.get("displayed") or {}
    alert = service.get("alert")
    if alert is None:  # a record without the field: the texts tell
        alert = any(displayed.get(k) for k in ("title", "subtitle", "body"))
    if not alert:
        found.append(_finding(
            "error", "no-alert",
            "the notification has no alert (no title, subtitle or body): the device shows no "
            "banner, and the service extension does not run"))

    mutable = aps.get("mutable-content", None)
    if "mutable-content" in aps and not (type(mutable) is int and mutable == 1):
        found.append(_finding(
            "warning", "mutable-content-form",
            f"aps.mutable-content is {_json_text(mutable)}, not the number 1: the service "
            "extension runs only for the number 1"))

    asked = _asked_attachment(payload)
    for transfer in service.get("transfers") or []:
        if _error_code(transfer) == ATS_BLOCKED:
            found.append(_finding(
                "error", "ats-blocked",
                f"{shown(transfer.get('url', ''))} is plain http to a named host, which App "
                "Transport Security blocks on the device: serve the attachment over https"))
            break
    if asked and service.get("extensionRan") and asked["type"].lower() not in ATTACHMENT_TYPES:
        found.append(_finding(
            "error", "attachment-type",
            f"the attachment type {shown(asked['type'])} is not one the platform accepts "
            f"(it takes {', '.join(sorted(ATTACHMENT_TYPES))}): it is never attached"))
    if asked and not displayed.get("attachments"):
        reason = _why_no_attachment(service, alert, asked)
        if reason is not None:
            found.append(_finding(
                "error", "no-attachment",
                f"the payload asks for the attachment {shown(asked['url'])} "
                f"({shown(asked['type'])}), but the device shows none: {reason}"))

    if alert and not displayed.get("title"):
        found.append(_finding("warning", "no-title",
                              "the alert has no title: the banner shows no title line"))
    if alert and not displayed.get("body"):
        found.append(_finding("warning", "no-body",
                              "the alert has no body: the banner shows no body text"))

    peak = service.get("peakMemoryBytes", 0)
    if peak > MEMORY_BUDGET:
        found.append(_finding(
            "warning", "memory",
            f"the service extension's peak memory {peak / MIB:.1f} MiB is over the device's "
            f"{MEMORY_BUDGET / MIB:.1f} MiB budget: the device would end it"))
    if service.get("expired"):
        found.append(_finding(
            "warning", "expired",
            "the service extension did not hand back in time: the time limit expired and the "
            "device shows the original content"))

    found.extend(_content_findings(review, displayed, alert))
    return found


def _json_text(value):
    return json.dumps(value)


def _content_findings(review, displayed, alert):
    found = []
    runs = review.get("runs") or []
    failed = {}
    cut = []
    not_shown = False
    not_laid_out = {}
    for run in runs:
        where = f"{run['device']} ({run['appearance']})"
        if run["contentStatus"] != 0:
            failed.setdefault(("content", run["contentStatus"]), []).append(where)
        if run["bannerStatus"] != 0 and not (run["bannerStatus"] == EXIT_NO_BANNER and not alert):
            failed.setdefault(("banner", run["bannerStatus"]), []).append(where)
        content = run.get("content") or {}
        states = content.get("states") or []
        if states:
            last = states[-1]
            if not last.get("shown", False):
                not_shown = True
            label = last.get("contentLabel") or {}
            if label.get("truncated") and run["device"] not in cut:
                cut.append(run["device"])
        for constraint in content.get("constraintsNotLaidOut") or []:
            not_laid_out.setdefault(constraint, []).append(run["device"])

    if not_shown:
        category = displayed.get("categoryIdentifier") or ""
        said = shown(category) if category else "missing"
        found.append(_finding(
            "error", "category",
            f"aps.category is {said}, not one of the content extension's categories: the "
            "expanded view shows the interface's defaults, not this notification"))
    for (program, status), where in failed.items():
        if program == "content":
            fatal = status == -signal.SIGABRT or status == EXIT_CONFIGURATION
            what = ("the content extension stopped on a fatal configuration fault" if fatal
                    else "the content program failed")
            found.append(_finding("error", "content-failed",
                                  f"{what}: it {_status_text(status)}", sorted(set(where))))
        else:
            found.append(_finding("warning", "banner-not-drawn",
                                  f"the banner was not drawn: the banner tool {_status_text(status)}",
                                  sorted(set(where))))
    if cut:
        found.append(_finding(
            "warning", "body-cut",
            "the expanded body does not fit its label: it ends in an ellipsis on "
            + ", ".join(cut), cut))
    for constraint, devices in not_laid_out.items():
        devices = sorted(set(devices))
        found.append(_finding(
            "warning", "constraint",
            f"the constraint {constraint} is not one the layout follows: its view keeps the "
            f"interface's frame on " + ", ".join(devices), devices))
    return found


def shows_line(review):
    """What the device shows, in one line."""
    service = review.get("service")
    if service is None:
        return "nothing: the service program did not run to the end"
    displayed = service.get("displayed") or {}
    count = len(displayed.get("attachments") or [])
    return (f"title {shown(displayed.get('title', ''))}, body {shown(displayed.get('body', ''))}, "
            f"{count} attachment(s)")
