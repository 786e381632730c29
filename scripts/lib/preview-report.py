#!/usr/bin/env python3
"""Reads what scripts/preview's runs left in OUT_DIR and prints what the device shows and
the warnings a campaign author needs before sending. Every warning comes from the programs'
structured output only: the --result documents (among them the service host's record of
transfers and attachment checks), the payload's size and the downloaded file. Log lines and
host messages are shown to the author but never read here: a payload's text could say
anything in them.

    preview-report.py OUT_DIR

Exit status 0; the warnings are advice, not failures.
"""

import json
import os
import sys

APNS_LIMIT = 4096
MEMORY_BUDGET = 24 << 20
MIB = 1 << 20
# The platform's attachment types: file extension -> (kind, size limit in bytes).
ATTACHMENT_TYPES = {
    "jpg": ("image", 10 * MIB), "jpeg": ("image", 10 * MIB), "png": ("image", 10 * MIB),
    "gif": ("image", 10 * MIB),
    "mp3": ("audio", 5 * MIB), "m4a": ("audio", 5 * MIB), "wav": ("audio", 5 * MIB),
    "aif": ("audio", 5 * MIB), "aiff": ("audio", 5 * MIB),
    "mp4": ("video", 50 * MIB), "m4v": ("video", 50 * MIB), "mov": ("video", 50 * MIB),
    "mpg": ("video", 50 * MIB), "mpeg": ("video", 50 * MIB), "avi": ("video", 50 * MIB),
}
# The session's error codes (NSURLErrorDomain) that the warnings name.
ATS_BLOCKED = -1022
OVER_DOWNLOAD_LIMIT = -1103
# The attachment checks' codes (UNErrorDomain) for the rules the warnings name.
UNSUPPORTED_TYPE = 101
OVER_KIND_LIMIT = 102
NOT_OF_ITS_KIND = 105


def read_json(out, name):
    try:
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def mebibytes(n):
    return f"{n / MIB:.1f} MiB"


# Characters that could end a line or reorder what it shows: C0 and C1 controls, DEL, the
# line and paragraph separators and the bidirectional formatting characters.
UNSAFE = set(range(0x20)) | set(range(0x7F, 0xA0)) | {0x2028, 0x2029, 0x061C, 0x200E, 0x200F} \
    | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))


def shown(text):
    """A payload's text as one quoted token: it cannot break or reorder a line."""
    quoted = json.dumps(str(text), ensure_ascii=False)
    return "".join(f"\\u{ord(c):04x}" if ord(c) in UNSAFE else c for c in quoted)


def campaign_type(payload):
    """The campaign's attachment type ("ab" > "att" > "type"), if the payload gives a text."""
    att = ((payload or {}).get("ab") or {}) if isinstance(payload, dict) else {}
    att = att.get("att") if isinstance(att, dict) else None
    value = att.get("type") if isinstance(att, dict) else None
    return value if isinstance(value, str) else None


def error_code(entry):
    error = entry.get("error") if isinstance(entry, dict) else None
    return error.get("code") if isinstance(error, dict) else None


def main():
    out = sys.argv[1]
    payload_bytes = os.path.getsize(os.path.join(out, "payload.json"))
    payload = read_json(out, "payload.json")
    service = read_json(out, "service-result.json") or {}
    content = read_json(out, "content-result.json") or {}
    transfers = [t for t in service.get("transfers") or [] if isinstance(t, dict)]
    checks = [c for c in service.get("attachmentChecks") or [] if isinstance(c, dict)]
    warnings = []

    if payload_bytes > APNS_LIMIT:
        warnings.append(
            f"the payload is {payload_bytes} bytes, over the {APNS_LIMIT} bytes APNs accepts: "
            f"APNs refuses it (the preview ran it with --max-payload-bytes {payload_bytes})")

    if service and not service.get("extensionRan", False):
        warnings.append(
            "aps.mutable-content is not the number 1: the service extension does not run, "
            "so no attachment is added")

    displayed = service.get("displayed") or {}
    if service and not displayed.get("title"):
        warnings.append("the alert has no title: the banner shows no title line")
    if service and not displayed.get("body"):
        warnings.append("the alert has no body: the banner shows no body text")

    for transfer in transfers:
        if error_code(transfer) == ATS_BLOCKED:
            warnings.append(
                f"{shown(transfer.get('url', ''))} is plain http to a named host, which App "
                "Transport Security blocks on the device: serve the attachment over https")
        elif error_code(transfer) == OVER_DOWNLOAD_LIMIT:
            warnings.append(
                "the attachment is larger than the download limit: it is not attached")

    attachment_type = campaign_type(payload) if service.get("extensionRan") else None
    if attachment_type is not None and attachment_type.lower() not in ATTACHMENT_TYPES:
        warnings.append(
            f"the attachment type {shown(attachment_type)} is not one the platform accepts "
            f"(it takes {', '.join(sorted(ATTACHMENT_TYPES))}): it is never attached")
    for check in checks:
        code = error_code(check)
        file = check.get("file") or ""
        kind_limit = ATTACHMENT_TYPES.get(os.path.splitext(file)[1][1:].lower())
        if code == OVER_KIND_LIMIT and kind_limit is not None:
            size = os.path.getsize(file) if os.path.isfile(file) else None
            warnings.append(
                f"the attachment is {mebibytes(size) if size is not None else 'too large'}, "
                f"over the platform's {mebibytes(kind_limit[1])} limit for {kind_limit[0]}: "
                "it is not attached")
        elif code == NOT_OF_ITS_KIND and kind_limit is not None:
            warnings.append(
                f"the downloaded file is not a {kind_limit[0]} file the platform accepts "
                "(its bytes are of another kind, such as an error page): it is not attached")

    peak = service.get("peakMemoryBytes", 0)
    if peak > MEMORY_BUDGET:
        warnings.append(
            f"the service extension's peak memory {mebibytes(peak)} is over the device's "
            f"{mebibytes(MEMORY_BUDGET)} budget: the device would end it")
    if service.get("expired"):
        warnings.append(
            "the service extension did not hand back in time: the time limit expired and "
            "the device shows the original content")

    states = content.get("states") or []
    if any(isinstance(state, dict) and state.get("shown") is False for state in states):
        warnings.append(
            "aps.category is not the expanded view's (\"expanded\"): the expanded view shows "
            "the interface's defaults, not this notification")
    label = (states[-1].get("contentLabel") or {}) if states else {}
    if label.get("truncated"):
        warnings.append("the expanded body does not fit its label: it ends in an ellipsis")

    print(f"Device shows: title {shown(displayed.get('title', ''))}, "
          f"body {shown(displayed.get('body', ''))}, "
          f"{len(displayed.get('attachments') or [])} attachment(s)")
    for name in ("banner.png", "expanded.png"):
        path = os.path.join(out, name)
        print(f"  {name}: {path if os.path.exists(path) else 'not drawn'}")
    if warnings:
        print(f"Warnings ({len(warnings)}):")
        for warning in warnings:
            print(f"  - {warning}")
    else:
        print("Warnings: none")


if __name__ == "__main__":
    main()
