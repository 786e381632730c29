"""What a campaign author must know about one reviewed payload, each with a severity:

  error    the device would not show what the author meant: a payload that is not JSON or
           over the APNs size, no alert, an asked-for attachment that is not shown (and
           why), a category one slip away from the extension's, a program's failure;
  warning  the device shows it, but not as written: text the banner or the expanded view
           cuts, a character no installed font draws, the app's own keys in a form the
           extensions do not read as meant, no title or no body, memory, time, layout;
  info     worth knowing, never failing a run: a notification that the system's expanded
           view shows rather than the extension's.

Every finding comes from the programs' records (the payload as delivered, the service
program's --result with the host's transfers and attachment checks, the content program's
--result, and the drawing programs' reports of each label and of the glyphs no font has)
and their exit statuses; none from the text of a log. Each names the screens it holds on
in `devices`: "all", or a list of {"device": SLUG, "appearance": ...}.
"""

from __future__ import annotations

import json
import os
import re
import signal
from typing import TYPE_CHECKING, Any, Iterable, Sequence

from .network import own_server_file
from .records import SEVERITIES, Finding, JSONObject
from .text import quoted

if TYPE_CHECKING:
    from .platform_tables import ExtensionKeys, Platform

# A screen a finding holds on: (slug, device name, appearance).
Screen = tuple[str, str, str]

MIB = 1 << 20




def shown(text: Any) -> str:
    """A payload's text as one quoted token: it cannot break or reorder a line, and a URL's
    password in it is ***."""
    return quoted(text)


# Past this many characters, or past its second line, a payload's text is folded where a
# line must stay short (the summary table, the terminal); its section shows it whole.
FOLD_CHARACTERS = 100


def folded(text: Any, limit: int = FOLD_CHARACTERS) -> str:
    """`text` cut to about two lines, ending in an ellipsis when anything was cut."""
    whole = str(text)
    lines = whole.split("\n")
    cut = "\n".join(lines[:2]) if len(lines) > 2 else whole
    if len(cut) > limit:
        cut = cut[:limit]
        space = cut.rfind(" ")
        if space > limit * 2 // 3:
            cut = cut[:space]
    return whole if cut == whole else cut.rstrip() + "\u2026"


def _error_code(entry: Any) -> Any:
    error = entry.get("error") if isinstance(entry, dict) else None
    return error.get("code") if isinstance(error, dict) else None


def _finding(severity: str, code: str, message: str,
             devices: str | list[dict[str, str]] = "all") -> Finding:
    return Finding(severity, code, message, devices)


def ordered(found: list[JSONObject]) -> list[JSONObject]:
    """Findings as records hold them (JSON), errors first, then warnings, then info; in the
    order found within each."""
    return sorted(found, key=lambda f: SEVERITIES.index(f["severity"]))


def status_text(status: int | None) -> str:
    if status is None:
        return "did not finish within its time bound"
    if status < 0:
        try:
            return f"ended by {signal.Signals(-status).name}"
        except ValueError:
            return f"ended by signal {-status}"
    return f"exited with status {status}"


def crashed(status: int | None) -> bool:
    """A run that says nothing about the payload: past its time bound, or ended by a signal
    other than the abort of a fatal configuration fault (which is the bundle's, and an
    error of the review)."""
    return status is None or (status < 0 and status != -signal.SIGABRT)


def _json_text(value: Any) -> str:
    return json.dumps(value, ensure_ascii=False)


def _join(parts: Sequence[str]) -> str:
    parts = list(parts)
    if len(parts) <= 1:
        return "".join(parts)
    return ", ".join(parts[:-1]) + " and " + parts[-1]


# ---- Where a finding holds ------------------------------------------------------------

def _screens(runs: Iterable[JSONObject]) -> list[Screen]:
    return [(run["slug"], run["device"], run["appearance"]) for run in runs]


def _devices(held: Iterable[Screen], runs: list[JSONObject]) -> str | list[dict[str, str]]:
    """summary.json's `devices` for the screens (slug, name, appearance) in `held`."""
    everywhere = set(_screens(runs))
    held = [s for s in _screens(runs) if s in set(held)]
    if not held or set(held) == everywhere:
        return "all"
    return [{"device": slug, "appearance": appearance} for slug, _, appearance in held]


def _where(held: Iterable[Screen], runs: list[JSONObject]) -> str:
    """The screens in `held`, as a person reads them: "iPhone 15 (dark) and iPhone SE"."""
    everywhere = _screens(runs)
    held = set(held)
    if held >= set(everywhere):
        return "every device"
    by_device: dict[tuple[str, str], list[tuple[str, bool]]] = {}
    for slug, name, appearance in everywhere:
        by_device.setdefault((slug, name), []).append((appearance, (slug, name, appearance) in held))
    parts = []
    for (_, name), looks in by_device.items():
        on = [a for a, h in looks if h]
        if not on:
            continue
        parts.append(name if len(on) == len(looks) else f"{name} ({' and '.join(on)})")
    return _join(parts)


# ---- The payload's own text -----------------------------------------------------------

def _line_and_column(text: str, position: int) -> tuple[int, int]:
    line = text.count("\n", 0, position) + 1
    return line, position - (text.rfind("\n", 0, position) + 1) + 1


TYPOGRAPHIC_QUOTES = "\u201c\u201d\u201e\u201f\u2018\u2019\u201a\u201b\u00ab\u00bb\u2039\u203a"


def _json_hint(text: str, position: int) -> str | None:
    """The common cause of a JSON error at `position` of `text`, or None."""
    if text.startswith("\ufeff"):
        return ("the file starts with a byte-order mark (the bytes EF BB BF): save it as "
                "UTF-8 without one")
    rest = text[position:]
    if rest.startswith(("//", "/*")):
        return "a comment: JSON has none; remove it"
    if rest[:1] and rest[:1] in TYPOGRAPHIC_QUOTES:
        return (f"typographic quotes ({rest[:1]}) where JSON needs straight ones (\"): an "
                "editor or word processor replaced them")
    if rest[:1] == "'":
        return "single quotes where JSON needs double ones (\")"
    before = text[:position].rstrip()
    if before.endswith(",") and rest.lstrip()[:1] in ("}", "]"):
        line, column = _line_and_column(text, len(before) - 1)
        return (f"a trailing comma (line {line}, column {column}) before "
                f"\"{rest.lstrip()[:1]}\": JSON allows none; remove it")
    return None


def payload_json_finding(name: str, data: bytes,
                         placeholders: Sequence[bytes] = (b"{{PORT}}",)) -> Finding | None:
    """The payload-json error of the file `name` whose bytes as written are `data`, or None
    when what would be delivered is a JSON object. The line and column are those of the
    writer's file: a placeholder is delivered as a number of other length, so a place
    after one is moved back by the difference."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        prefix = data[:e.start].decode("utf-8", errors="replace")
        line, column = _line_and_column(prefix, len(prefix))
        return _finding("error", "payload-json",
                        f"{name}:{line}:{column}: is not valid JSON: the byte "
                        f"{data[e.start]:02X} is not UTF-8; save the file as UTF-8")
    # Each placeholder as (where it starts in the delivered text, its start and end in the
    # writer's); "0" stands for the port, which only its length could change.
    pattern = re.compile("|".join(re.escape(p.decode()) for p in placeholders))
    pieces, places, taken, delivered_length = [], [], 0, 0
    for match in pattern.finditer(text):
        pieces.append(text[taken:match.start()])
        delivered_length += match.start() - taken
        places.append((delivered_length, match.start(), match.end()))
        pieces.append("0")
        delivered_length += 1
        taken = match.end()
    pieces.append(text[taken:])
    try:
        document = json.loads("".join(pieces))
    except RecursionError:
        return _finding("error", "payload-json",
                        f"{name}:1:1: is nested too deeply to read: no payload needs more than "
                        "a few levels of objects and lists")
    except json.JSONDecodeError as e:
        position = e.pos
        for delivered_start, writer_start, writer_end in reversed(places):
            if e.pos >= delivered_start:
                position = writer_start if e.pos == delivered_start else writer_end + e.pos - delivered_start - 1
                break
        line, column = _line_and_column(text, position)
        hint = _json_hint(text, position)
        reason = "unexpected byte-order mark" if e.msg.startswith("Unexpected UTF-8 BOM") else e.msg[:1].lower() + e.msg[1:]
        return _finding("error", "payload-json",
                        f"{name}:{line}:{column}: is not valid JSON ({reason})"
                        + (f": {hint}" if hint else ""))
    if not isinstance(document, dict):
        return _finding("error", "payload-json",
                        f"{name}:1:1: is JSON but not an object: a payload is an object "
                        "{\"aps\": {...}}")
    return None


def _localized(format_text: str, arguments: list[str]) -> str:
    """The platform's rule for a localised text without a table entry: the key itself, with
    %@ and %n$@ taking the arguments and %% a percent sign."""
    out, following, i = [], 0, 0
    while i < len(format_text):
        c = format_text[i]
        if c != "%":
            out.append(c)
            i += 1
            continue
        if format_text[i + 1:i + 2] == "%":
            out.append("%")
            i += 2
            continue
        if format_text[i + 1:i + 2] == "@":
            if following < len(arguments):
                out.append(arguments[following])
            following += 1
            i += 2
            continue
        m = re.match(r"%([0-9]+)\$@", format_text[i:])
        if m and int(m.group(1)) >= 1:
            n = int(m.group(1))
            if n <= len(arguments):
                out.append(arguments[n - 1])
            i += m.end()
            continue
        out.append("%")
        i += 1
    return "".join(out)


# ---- The attachment -------------------------------------------------------------------

def _asked_attachment(payload: Any) -> dict[str, str] | None:
    campaign = payload.get("ab") if isinstance(payload, dict) else None
    attachment = campaign.get("att") if isinstance(campaign, dict) else None
    if not isinstance(attachment, dict):
        return None
    url, kind = attachment.get("url"), attachment.get("type")
    if isinstance(url, str) and isinstance(kind, str):
        return {"url": url, "type": kind}
    return None


def _why_unparsable(url: str) -> str:
    """What keeps `url` from parsing as the platform's URL (RFC 3986; spaces, |, non-ASCII
    and control characters do not parse)."""
    if not url:
        return "it is empty"
    for i, c in enumerate(url):
        if c == " ":
            return f"it holds a space at character {i + 1}: write it as %20"
        if c == "|":
            return f"it holds \"|\" at character {i + 1}: write it as %7C"
        if ord(c) < 0x20 or ord(c) == 0x7F:
            return f"it holds the control character U+{ord(c):04X} at character {i + 1}"
        if ord(c) > 0x7F:
            return (f"it holds {shown(c)} (U+{ord(c):04X}) at character {i + 1}: a URL holds "
                    "ASCII only; percent-encode it (and write a host as its xn-- form)")
    return "it is not a URL by RFC 3986 (look at the host and the brackets)"


def _why_no_attachment(service: JSONObject, asked: dict[str, str], platform: Platform,
                       port: int | None = None) -> tuple[str, str] | None:
    """(code, reason) for an attachment that did not arrive; None when another finding
    already says it. `port`: the review's own server's, for a URL it serves."""
    if not service.get("extensionRan", False):
        return None  # the no-alert or mutable-content error says why the extension did not run
    if platform.attachment_type(asked["type"]) is None:
        return None  # its own error
    if service.get("expired"):
        return "no-attachment", "the time limit ran out before the attachment was ready"
    url_errors = platform.limits.url_errors
    transfers = [t for t in service.get("transfers") or [] if isinstance(t, dict)]
    checks = [c for c in service.get("attachmentChecks") or [] if isinstance(c, dict)]
    if not transfers and not checks:
        # The campaign reader starts a download for every URL that parses: none started.
        return "attachment-url", f"the URL does not parse: {_why_unparsable(asked['url'])}"
    if transfers:
        last = transfers[-1]
        code = _error_code(last)
        if code == url_errors.app_transport_security_requires_secure_connection:
            return None  # its own error
        # The URL itself cannot be used: a scheme other than http/https or a relative URL,
        # or a host name that no server answers to.
        if code in (url_errors.unsupported_url, url_errors.cannot_find_host):
            return "attachment-url", f"the download failed: {shown(last['error'].get('description', ''))}"
        if code == url_errors.data_length_exceeds_maximum:
            return "no-attachment", "the attachment is larger than the download limit"
        if code is not None:
            return "no-attachment", f"the download failed: {shown(last['error'].get('description', ''))}"
    for check in checks:
        code = _error_code(check)
        if code is None:
            continue
        file = check.get("file") or ""
        known = platform.attachment_type(os.path.splitext(file)[1][1:])
        kind_limit = (known.kind, known.maximum_bytes) if known is not None else None
        if code == platform.limits.attachment_errors.invalid_file_size and kind_limit is not None:
            size = os.path.getsize(file) if os.path.isfile(file) else None
            return "no-attachment", (
                f"the attachment is {f'{size / MIB:.1f} MiB' if size is not None else 'too large'}, "
                f"over the platform's {kind_limit[1] / MIB:.1f} MiB limit for {kind_limit[0]}")
        if code == platform.limits.attachment_errors.corrupt and kind_limit is not None:
            status = (transfers[-1].get("statusCode") if transfers else None) or 0
            answer = f" (the server answered {status})" if status >= 400 else ""
            missing = own_server_file(transfers[-1].get("url"), port) \
                if transfers and status == 404 else None
            if missing is not None:
                return "no-attachment", (f"the review's own server has no file {shown(missing)} "
                                         "in the payload's folder: it answered 404")
            article = "an" if kind_limit[0][:1] in "aeiou" else "a"
            return "no-attachment", (
                f"the downloaded file is not {article} {kind_limit[0]} file the platform accepts: "
                f"its bytes are of another kind, such as an error page{answer}")
        return "no-attachment", f"the platform refused the file: {shown(check['error'].get('description', ''))}"
    return "no-attachment", "the extension handed the content back without it"


# What the campaign reader wanted at each key it stops on, and what to write there.
READER_KEYS = {
    ("ab",): ("a dictionary", '"ab": {"att": {"url": "https://...", "type": "jpg"}}'),
    ("ab", "att"): ("a dictionary", '"att": {"url": "https://...", "type": "jpg"}'),
    ("ab", "att", "url"): ("the attachment's URL as a text", '"url": "https://..."'),
    ("ab", "att", "type"): ("the attachment's file type as a text",
                            '"type": "jpg" (the file\'s extension: jpg, png, gif, mp4, ...)'),
}
FOUND_TEXT = {"absent": "missing", "null": "null", "boolean": "a boolean", "number": "a number",
              "string": "a text", "array": "a list", "dictionary": "a dictionary"}


def _reader_slips(service: JSONObject) -> list[Finding]:
    """The no-attachment error for a campaign the reader stopped on: `ab` or `att` that is
    not a dictionary, an attachment without its url or type, or with one that is not a text
    (the service program's record of what the extension read, payloadReads). A payload
    without `ab` is not a campaign, and one whose `ab` has no `att` asks for no attachment:
    neither is a slip. A URL that does not parse is the attachment-url error."""
    reads = service.get("payloadReads")
    stop = reads.get("stop") if isinstance(reads, dict) else None
    if not isinstance(stop, dict) or not isinstance(stop.get("key"), list):
        return []
    key = tuple(k for k in stop["key"] if isinstance(k, str))
    code = stop.get("code")
    wanted = READER_KEYS.get(key)
    if wanted is None or code == "not-a-url" or (code == "absent" and len(key) < 3):
        return []
    what, write = wanted
    place = ".".join(key)
    found = FOUND_TEXT.get(str(stop.get("found")), "something else")
    said = "is missing" if code == "absent" else f"is {found}, not {what}"
    return [_finding("error", "no-attachment",
                     f"the campaign's {place} {said}: the extension attaches nothing and the "
                     f"device shows the notification without it; write {write}")]


# ---- The category ---------------------------------------------------------------------

def _letters_apart(a: str, b: str) -> int:
    """Edit distance with a swap of two neighbours as one edit (a typist's slips)."""
    previous2: list[int] = []
    previous = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        current = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost)
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                current[j] = min(current[j], previous2[j - 2] + 1)
        previous2, previous = previous, current
    return previous[len(b)]


def near_category(category: str, categories: Iterable[str]) -> str | None:
    """The extension's category that `category` misses only by case, spaces or one or two
    letters, or None."""
    squeezed = re.sub(r"\s+", "", category).casefold()
    best: tuple[int, str] | None = None
    for candidate in categories:
        other = re.sub(r"\s+", "", candidate).casefold()
        distance = _letters_apart(squeezed, other)
        # Two letters off a two-letter name is another name, not a slip.
        if distance <= min(2, max(0, len(other) - 2)) and (best is None or distance < best[0]):
            best = (distance, candidate)
    return best[1] if best else None


def _category_finding(displayed: JSONObject, categories: list[str]) -> Finding:
    category = displayed.get("categoryIdentifier") or ""
    listed = ", ".join(shown(c) for c in categories) or "none"
    if not category:
        return _finding(
            "info", "category",
            "aps.category is missing: the system's expanded view shows (the title and body), "
            f"not the extension's (its categories: {listed})")
    near = near_category(category, categories)
    if near is not None:
        return _finding(
            "error", "category",
            f"aps.category is {shown(category)}, not one of the extension's categories "
            f"({listed}): did you mean {shown(near)}? The system's expanded view shows "
            "instead of the extension's")
    return _finding(
        "info", "category",
        f"aps.category is {shown(category)}, not one of the extension's categories ({listed}): "
        "the system's expanded view shows, not the extension's")


# ---- Findings -------------------------------------------------------------------------

def findings(review: JSONObject, platform: Platform) -> list[Finding]:
    """The findings of one review (see pipeline.run_programs for its keys), errors
    first, then warnings, then info. A URL of the review's own server is quoted as the
    payload wrote it (127.0.0.1:{{PORT}}), so that two reviews of a campaign, or two shards
    of it, give the same findings whatever port each run had."""
    if review.get("jsonError"):
        return [Finding.from_json(review["jsonError"])]
    port = review.get("port")
    found = sorted(_findings(review, platform), key=lambda f: SEVERITIES.index(f.severity))
    if not isinstance(port, int):
        return found
    return [Finding(f.severity, f.code, as_written(f.message, port), f.devices) for f in found]


def as_written(text: str, port: Any) -> str:
    """`text` with this run's port of the review's own server put back as {{PORT}}."""
    return re.sub(rf"(127\.0\.0\.1|localhost):{port}(?!\d)", r"\1:{{PORT}}", text)


def _findings(review: JSONObject, platform: Platform) -> list[Finding]:
    found = []
    payload = review.get("payload") or {}
    aps = payload.get("aps") if isinstance(payload.get("aps"), dict) else {}
    size = review.get("payloadBytes", 0)

    limits = platform.limits
    if size > limits.payload_bytes:
        found.append(_finding(
            "error", "payload-size",
            f"the payload is {size} bytes, over the {limits.payload_bytes} bytes APNs accepts: APNs "
            f"refuses it (the review ran it with --max-payload-bytes {size})"))

    status = review.get("serviceStatus")
    service = review.get("service")
    if status != 0 or service is None:
        if status == limits.exit_statuses.configuration:
            what = "the service extension's bundle is broken (a fatal configuration fault)"
        elif status in (limits.exit_statuses.data_error, limits.exit_statuses.no_input):
            what = "the service program refused the payload"
        else:
            what = "the service program failed"
        detail = "; ".join(review.get("hostMessages") or [])[:400]
        found.append(_finding("error", "service-failed",
                              f"{what}: it {status_text(status)}" + (f": {detail}" if detail else "")))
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

    asked = _asked_attachment(payload)
    found.extend(_reader_slips(service))
    found.extend(_mutable_content(aps, service, alert, asked))
    for transfer in service.get("transfers") or []:
        if _error_code(transfer) == limits.url_errors.app_transport_security_requires_secure_connection:
            found.append(_finding(
                "error", "ats-blocked",
                f"{shown(transfer.get('url', ''))} is plain http to a named host, which App "
                "Transport Security blocks on the device: serve the attachment over https"))
            break
    if asked and service.get("extensionRan") and platform.attachment_type(asked["type"]) is None:
        taken = sorted(t.extension for t in platform.attachment_types)
        found.append(_finding(
            "error", "attachment-type",
            f"the attachment type {shown(asked['type'])} is not one the platform accepts "
            f"(it takes {', '.join(taken)}): it is never attached"))
    if asked and not displayed.get("attachments"):
        why = _why_no_attachment(service, asked, platform, review.get("port"))
        if why is not None:
            code, reason = why
            found.append(_finding(
                "error", code,
                f"the payload asks for the attachment {shown(asked['url'])} "
                f"({shown(asked['type'])}), but the device shows none: {reason}"))

    if alert and not displayed.get("title"):
        found.append(_finding("warning", "no-title",
                              "the alert has no title: the banner shows no title line"))
    if alert and not displayed.get("body"):
        found.append(_finding("warning", "no-body",
                              "the alert has no body: the banner shows no body text"))
    found.extend(_localisation_keys(aps, displayed))

    peak = service.get("peakMemoryBytes", 0)
    if peak > limits.service_memory_budget_bytes:
        found.append(_finding(
            "warning", "memory",
            f"the service extension's peak memory {peak / MIB:.1f} MiB is over the device's "
            f"{limits.service_memory_budget_bytes / MIB:.1f} MiB budget: the device would end it"))
    if service.get("expired"):
        found.append(_finding(
            "warning", "expired",
            "the service extension did not hand back in time: the time limit expired and the "
            "device shows the original content"))

    found.extend(_content_findings(review, payload, displayed, alert, platform))
    found.extend(_drawn_findings(review.get("runs") or []))
    return found


def _mutable_content(aps: Any, service: JSONObject, alert: Any,
                     asked: dict[str, str] | None) -> list[Finding]:
    """One finding for a mutable-content that is not the number 1: an error where it keeps
    an asked-for attachment away, else a warning about its form."""
    present = "mutable-content" in aps
    value = aps.get("mutable-content")
    if present and type(value) is int and value == 1:
        return []
    written = (f"aps.mutable-content is {_json_text(value)}, not the number 1" if present
               else "aps has no mutable-content")
    if asked and alert and not service.get("extensionRan", False):
        return [_finding(
            "error", "mutable-content",
            f"{written}: the service extension does not run, so the attachment "
            f"{shown(asked['url'])} is not shown; write \"mutable-content\": 1")]
    if present:
        return [_finding(
            "warning", "mutable-content-form",
            f"{written}: the service extension runs only for the number 1; write "
            "\"mutable-content\": 1")]
    return []


LOCALISED_FIELDS = (("title-loc-key", "title-loc-args", "title", "title"),
                    ("subtitle-loc-key", "subtitle-loc-args", "subtitle", "subtitle"),
                    ("loc-key", "loc-args", "body", "body"))


def _localisation_keys(aps: Any, displayed: JSONObject) -> list[Finding]:
    alert = aps.get("alert")
    if not isinstance(alert, dict):
        return []
    found = []
    for key_field, args_field, shown_field, what in LOCALISED_FIELDS:
        key = alert.get(key_field)
        if not isinstance(key, str):
            continue
        arguments = [a if isinstance(a, str) else "" for a in alert.get(args_field) or []] \
            if isinstance(alert.get(args_field), list) else []
        text = displayed.get(shown_field, "")
        if text == _localized(key, arguments):
            found.append(_finding(
                "warning", "loc-key",
                f"aps.alert.{key_field} {shown(key)} is not in the app's strings table: the "
                f"banner's {what} shows the key itself, {shown(text)}"))
    return found


def _last_state(run: JSONObject) -> Any:
    states = (run.get("content") or {}).get("states") or []
    return states[-1] if states else None


def _label_text(label: Any) -> str:
    if not isinstance(label, dict):
        return ""
    attributed = label.get("attributedText")
    if isinstance(attributed, dict) and isinstance(attributed.get("string"), str):
        return str(attributed["string"])
    return label.get("text") or ""


def _app_keys(payload: JSONObject, state: Any, keys: ExtensionKeys) -> list[Finding]:
    """The content extension's own keys, against what its view shows (`state`)."""
    found: list[Finding] = []
    shown_state = state if state and state.get("shown") else None
    if shown_state is None:
        return found  # the extension is not given this notification: its keys are not read
    if keys.image_identifier in payload and payload[keys.image_identifier] not in (keys.female, keys.male):
        value = payload[keys.image_identifier]
        image = ((shown_state or {}).get("backgroundImage") or {}).get("image")
        shows = keys.background(image) if isinstance(image, str) else None
        if shows is None:
            shows = f"the background {shown(image)}" if image else "no background picture"
        form = (f"is {shown(value)}, not exactly {shown(keys.female)}" if isinstance(value, str)
                else f"is {_json_text(value)}, not a text")
        found.append(_finding(
            "warning", "image-identifier",
            f"{keys.image_identifier} {form}: the expanded view shows {shows}"))
    if keys.body_data in payload:
        value = payload[keys.body_data]
        if not (isinstance(value, list) and all(isinstance(v, str) for v in value)):
            label = (shown_state or {}).get("contentLabel")
            body = _label_text(label)
            shows = f"the interface's own text {shown(folded(body))}" if body else "no text"
            form = ("a list with items that are not texts" if isinstance(value, list)
                    else f"{_json_text(value)[:60]}, not a list of texts")
            found.append(_finding(
                "warning", "body-data",
                f"{keys.body_data} is {form}: the expanded body shows {shows} instead"))
        elif any(not v.strip() for v in value):
            empty = [str(i + 1) for i, v in enumerate(value) if not v.strip()]
            found.append(_finding(
                "warning", "body-data",
                f"{keys.body_data} holds {'an empty item' if len(empty) == 1 else 'empty items'} "
                f"(item{'s' if len(empty) > 1 else ''} {_join(empty)} of {len(value)}): the "
                "expanded body draws their separators side by side; leave them out"))
    return found


def _content_findings(review: JSONObject, payload: JSONObject, displayed: JSONObject,
                      alert: Any, platform: Platform) -> list[Finding]:
    exits = platform.limits.exit_statuses
    found = []
    runs = review.get("runs") or []
    failed: dict[tuple[str, int | None], list[Screen]] = {}
    not_shown = False
    not_laid_out: dict[str, list[Screen]] = {}
    state_shown = None
    for run in runs:
        screen = (run["slug"], run["device"], run["appearance"])
        if run["contentStatus"] != 0:
            failed.setdefault(("content", run["contentStatus"]), []).append(screen)
        if run["bannerStatus"] != 0 and not (run["bannerStatus"] == exits.unavailable and not alert):
            failed.setdefault(("banner", run["bannerStatus"]), []).append(screen)
        state = _last_state(run)
        if state is not None:
            if not state.get("shown", False):
                not_shown = True
            elif state_shown is None:
                state_shown = state
        for constraint in (run.get("content") or {}).get("constraintsNotLaidOut") or []:
            not_laid_out.setdefault(constraint, []).append(screen)

    if not_shown:
        found.append(_category_finding(displayed, review.get("extensionCategories") or []))
    found.extend(_app_keys(payload, state_shown, platform.extension))
    for (program, status), held in failed.items():
        where = f" on {_where(held, runs)}"
        if program == "content":
            fatal = status == -signal.SIGABRT or status == exits.configuration
            what = ("the content extension stopped on a fatal configuration fault" if fatal
                    else "the content program failed")
            found.append(_finding("error", "content-failed",
                                  f"{what}: it {status_text(status)}{where}", _devices(held, runs)))
        else:
            found.append(_finding("warning", "banner-not-drawn",
                                  f"the banner was not drawn: the banner tool {status_text(status)}"
                                  f"{where}", _devices(held, runs)))
    for constraint, held in not_laid_out.items():
        found.append(_finding(
            "warning", "constraint",
            f"the constraint {constraint} is not one the layout follows: its view keeps the "
            f"interface's frame on {_where(held, runs)}", _devices(held, runs)))
    return found


# ---- What the drawing programs report -------------------------------------------------

# (picture, label name) -> (code, what it is, as the message names it)
CUT_LABELS = {
    ("banner", "title"): ("banner-title-cut", "the banner's title"),
    ("banner", "subtitle"): ("banner-subtitle-cut", "the banner's subtitle"),
    ("banner", "body"): ("banner-body-cut", "the banner's body"),
    ("notification", "title"): ("expanded-title-cut", "the expanded notification's own title"),
    ("notification", "subtitle"): ("expanded-subtitle-cut",
                                   "the expanded notification's own subtitle"),
    ("notification", "titleLabel"): ("expanded-title-cut", "the extension's title (titleLabel)"),
    ("notification", "body"): ("expanded-body-cut", "the expanded notification's own body"),
    ("notification", "contentLabel"): ("expanded-body-cut", "the extension's body (contentLabel)"),
}
CUT_ORDER = ("banner-title-cut", "banner-subtitle-cut", "banner-body-cut", "expanded-title-cut",
             "expanded-subtitle-cut", "expanded-body-cut")
LABEL_PLACES = {("banner", "title"): "the banner's title", ("banner", "subtitle"): "the banner's subtitle",
                ("banner", "body"): "the banner's body", ("banner", "app"): "the banner's app name",
                ("notification", "titleLabel"): "the extension's title",
                ("notification", "contentLabel"): "the extension's body",
                ("notification", "title"): "the expanded notification's own title",
                ("notification", "subtitle"): "the expanded notification's own subtitle",
                ("notification", "body"): "the expanded notification's own body",
                ("notification", "app"): "the expanded notification's header"}


def _cut_how(label: JSONObject) -> str | None:
    lines = label.get("lines")
    by = label.get("cutBy")
    count = f"{lines} line{'s' if lines != 1 else ''}" if isinstance(lines, int) else None
    if by == "lines" and count:
        return f"after {count}"
    if by == "height" and count:
        return f"at its height, after {count}"
    return None


def _drawn_findings(runs: list[JSONObject]) -> list[Finding]:
    """Cut labels and missing glyphs, from each screen's render reports; for a build whose
    content program reports no labels, the body cut from the content result."""
    cuts: dict[Any, Any] = {}     # (code, place) -> {(shown text, how): [screen]}
    glyphs: dict[str, Any] = {}   # character -> {"text", "places", "screens", "deviceDraws", "script", ...}
    close: dict[str, list[Any]] = {}    # label's place -> [(screen, points left on its last line)]
    tiles: dict[str, list[Screen]] = {}    # why the banner's thumbnail is a tile -> [screen]
    reported_notification = False
    for run in runs:
        screen = (run["slug"], run["device"], run["appearance"])
        reports = run.get("reports") or {}
        for picture in ("banner", "notification"):
            report = reports.get(picture)
            if not isinstance(report, dict):
                continue
            if picture == "notification":
                reported_notification = True
            thumbnail = report.get("thumbnail") if picture == "banner" else None
            if isinstance(thumbnail, dict) and thumbnail.get("shows") == "tile":
                problem = thumbnail.get("problem")
                tiles.setdefault(str(problem) if problem else "", []).append(screen)
            for label in report.get("labels") or []:
                room = label.get("room") if isinstance(label, dict) else None
                if isinstance(room, dict) and room.get("mayCut") is True \
                        and isinstance(room.get("points"), (int, float)):
                    place = LABEL_PLACES.get((picture, label.get("name")))
                    if place is not None:
                        close.setdefault(place, []).append((screen, float(room["points"])))
                if not isinstance(label, dict) or not label.get("cut"):
                    continue
                known = CUT_LABELS.get((picture, str(label.get("name"))))
                if known is None:
                    continue
                code, place = known
                key = (str(label.get("shown", "")), _cut_how(label))
                cuts.setdefault((code, place), {}).setdefault(key, []).append(screen)
            for missing in report.get("missingGlyphs") or []:
                if not isinstance(missing, dict) or not isinstance(missing.get("character"), str):
                    continue
                entry = glyphs.setdefault(missing["character"], {
                    "text": missing.get("text", ""), "places": [], "screens": [],
                    "deviceDraws": missing.get("deviceDraws") is True,
                    "script": missing.get("script") if isinstance(missing.get("script"), str)
                    else None,
                    "category": missing.get("category")})
                place = LABEL_PLACES.get((picture, str(missing.get("label"))),
                                         f"{picture} {missing.get('label')}")
                if place not in entry["places"]:
                    entry["places"].append(place)
                if screen not in entry["screens"]:
                    entry["screens"].append(screen)
        if not reported_notification:
            state = _last_state(run)
            if state and (state.get("contentLabel") or {}).get("truncated"):
                place = CUT_LABELS[("notification", "contentLabel")][1]
                cuts.setdefault(("expanded-body-cut", place), {}).setdefault((None, None), []).append(screen)

    found = []
    # One finding per label that is cut, in the order the device shows them.
    for (code, place), groups in sorted(cuts.items(), key=lambda item: CUT_ORDER.index(item[0][0])):
        held = [s for screens in groups.values() for s in screens]
        parts = [(screens, how, f"shows {shown(text)}" if text is not None else "ends in an ellipsis")
                 for (text, how), screens in groups.items()]
        if len(parts) == 1:
            screens, how, what = parts[0]
            message = (f"{place} is cut{' ' + how if how else ''} on {_where(screens, runs)}: "
                       f"it {what}")
        else:
            message = f"{place} is cut on {_where(held, runs)}: " + "; ".join(
                f"{_where(screens, runs)} {what}{' (' + how + ')' if how else ''}"
                for screens, how, what in parts)
        found.append(_finding("warning", code, message, _devices(held, runs)))
    found.extend(_glyph_findings(glyphs, runs))
    for place, held in close.items():
        screens = [screen for screen, _ in held]
        least = min(points for _, points in held)
        found.append(_finding(
            "info", "may-cut",
            f"{place} fits with little room to spare on {_where(screens, runs)} (its last line "
            f"leaves {least:g} pt): drawn here with substitute fonts, whose widths differ from "
            "the device's, it may be cut on the device",
            _devices(screens, runs)))
    for problem, held in tiles.items():
        why = f": {shown(problem)}" if problem else ""
        found.append(_finding(
            "warning", "thumbnail",
            f"the banner shows a grey tile for the attachment on {_where(held, runs)}, not its "
            f"picture: it could not be drawn{why}", _devices(held, runs)))
    return found


def _glyph_findings(glyphs: Any, runs: list[JSONObject]) -> list[Finding]:
    """missing-glyph for the characters no installed font draws: an info for those the
    device's own fonts draw (this machine lacks the font; the device shows them), naming
    their scripts, and a warning for those the device shows as a box (unassigned, private
    use, or a script its fonts are not known to cover)."""
    found = []
    for device_draws in (False, True):
        chosen = {c: e for c, e in glyphs.items() if e["deviceDraws"] is device_draws}
        if not chosen:
            continue
        held = [s for entry in chosen.values() for s in entry["screens"]]
        names = [f"{character} ({shown(entry['text'])})" for character, entry in chosen.items()]
        places: list[Any] = []
        for entry in chosen.values():
            places.extend(p for p in entry["places"] if p not in places)
        if device_draws:
            scripts = []
            for entry in chosen.values():
                if entry["script"] and entry["script"] not in scripts:
                    scripts.append(entry["script"])
            message = (f"no font of this machine draws {_join(names)}"
                       f"{' (' + _join(scripts) + ')' if scripts else ''} in {_join(places)} on "
                       f"{_where(held, runs)}: this machine cannot draw "
                       f"{'it' if len(names) == 1 else 'them'}; the device can, so its "
                       "pictures here show boxes the device does not")
            found.append(_finding("info", "missing-glyph", message, _devices(held, runs)))
        else:
            unknown = [c for c, e in chosen.items() if e["category"] == "assigned"]
            shows = "shows" if len(places) == 1 else "show"
            message = (f"no installed font draws {_join(names)}, nor do the device's: "
                       f"{_join(places)} {shows} an empty box for "
                       f"{'it' if len(names) == 1 else 'each'} on {_where(held, runs)}")
            if unknown and len(unknown) == len(chosen):
                message = (f"the device's fonts are not known to draw {_join(names)}: "
                           f"{_join(places)} may show an empty box for "
                           f"{'it' if len(names) == 1 else 'each'} on {_where(held, runs)}")
            found.append(_finding("warning", "missing-glyph", message, _devices(held, runs)))
    return found


def shows_line(review: JSONObject) -> str:
    """What the device shows, in one line, each text folded to about two lines."""
    service = review.get("service")
    if review.get("jsonError"):
        return "nothing: the payload is not valid JSON"
    if service is None:
        return "nothing: the service program did not run to the end"
    displayed = service.get("displayed") or {}
    count = len(displayed.get("attachments") or [])
    return (f"title {shown(folded(displayed.get('title', ''), 60))}, "
            f"body {shown(folded(displayed.get('body', '')))}, {count} attachment(s)")
