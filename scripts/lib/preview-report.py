#!/usr/bin/env python3
"""Reads what scripts/preview's runs left in OUT_DIR and prints what the device shows and
the warnings a campaign author needs before sending. Every warning comes from what the
programs did: their exit statuses, the extension's log lines, the host's messages, the
--result documents and the downloaded file.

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
TAG = "[quorvex] "


def read_text(out, name):
    try:
        with open(os.path.join(out, name), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_json(out, name):
    try:
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def mebibytes(n):
    return f"{n / MIB:.1f} MiB"


def logged_value(log, prefix):
    for line in log.splitlines():
        if line.startswith(TAG + prefix):
            return line[len(TAG + prefix):]
    return None


def moved_attachment(out, attachment_type):
    """The file the extension moved into place (download name + "." + type), if it stayed."""
    folder = os.path.join(out, "downloads")
    if not attachment_type or not os.path.isdir(folder):
        return None
    for name in sorted(os.listdir(folder)):
        if name.endswith(".tmp." + attachment_type):
            return os.path.join(folder, name)
    return None


def main():
    out = sys.argv[1]
    payload_bytes = os.path.getsize(os.path.join(out, "payload.json"))
    refused = read_text(out, "service-refused.stderr.txt")
    log = read_text(out, "service.stdout.txt")
    host = read_text(out, "service.stderr.txt")
    service = read_json(out, "service-result.json") or {}
    content_host = read_text(out, "content.stderr.txt")
    content = read_json(out, "content-result.json") or {}
    warnings = []

    if "larger than" in refused or payload_bytes > APNS_LIMIT:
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

    attachment_type = logged_value(log, "Attachment type is ")
    if "App Transport Security blocks plain http" in log:
        url = logged_value(log, "Attachment URL string is ") or "the attachment URL"
        warnings.append(
            f"{url} is plain http to a named host, which App Transport Security blocks on "
            "the device: serve the attachment over https")
    if "The file is larger than the download limit." in log:
        warnings.append("the attachment is larger than the download limit: it is not attached")
    kind_limit = ATTACHMENT_TYPES.get((attachment_type or "").lower())
    if attachment_type is not None and kind_limit is None:
        warnings.append(
            f'the attachment type "{attachment_type}" is not one the platform accepts '
            f"(it takes {', '.join(sorted(ATTACHMENT_TYPES))}): it is never attached")
    if TAG + "Attachment returned error." in log and kind_limit is not None:
        moved = moved_attachment(out, attachment_type)
        if moved is not None and os.path.getsize(moved) > kind_limit[1]:
            size = os.path.getsize(moved)
            warnings.append(
                f"the attachment is {mebibytes(size)}, over the platform's "
                f"{mebibytes(kind_limit[1])} limit for {kind_limit[0]}: it is not attached")
        else:
            warnings.append(
                f'the downloaded file is not a "{attachment_type}" file the platform accepts '
                "(its bytes are of another kind, such as an error page): it is not attached")

    peak = service.get("peakMemoryBytes", 0)
    if "above the device's" in host or peak > MEMORY_BUDGET:
        warnings.append(
            f"the service extension's peak memory {mebibytes(peak)} is over the device's "
            f"{mebibytes(MEMORY_BUDGET)} budget: the device would end it")
    if service.get("expired"):
        warnings.append(
            "the service extension did not hand back in time: the time limit expired and "
            "the device shows the original content")

    if "not handed to the extension" in content_host:
        warnings.append(
            "aps.category is not the expanded view's (\"expanded\"): the expanded view shows "
            "the interface's defaults, not this notification")
    states = content.get("states") or []
    label = (states[-1].get("contentLabel") or {}) if states else {}
    if label.get("truncated"):
        warnings.append("the expanded body does not fit its label: it ends in an ellipsis")

    print(f"Device shows: title \"{displayed.get('title', '')}\", "
          f"body \"{displayed.get('body', '')}\", "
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
