"""What the review's service program may reach, and from where.

A payload's URL may point anywhere, the machine the review runs on included (a local
admin page, a cloud's metadata service); what it answers would be kept and shown in the
review. So the service program runs with --refuse-private-addresses: a download that
connects to a loopback, link-local or private address fails (checked by the program on
each connection it makes, after the name lookup and on every redirect, which no check of
the URL's text here could be), except to the review's own loopback server, which serves
the payload's {{PORT}} URLs and the --map-url folders. --allow-private-addresses lifts it.

--map-url PREFIX=DIR serves every URL that starts with PREFIX from the files under DIR,
through that loopback server, below a path of its own (/.map/N/); the service program is
given the map (its --map-url PREFIX http://127.0.0.1:PORT/.map/N/), so the payload is
delivered as written, App Transport Security is judged on the URL as written, and the
records and the review name that URL, not the loopback one.
"""

from __future__ import annotations

import os
import re
import subprocess
import urllib.parse
from typing import TYPE_CHECKING, Any

from .text import escaped, file_name

if TYPE_CHECKING:
    from .platform_tables import URLErrors

# The session's error codes (NSURLErrorDomain) of a host that cannot be reached.
PRIVATE_ADDRESS_TEXT = "is a private address"


class MapError(Exception):
    """A --map-url that cannot be used; the message says why (a usage error)."""


class URLMap:
    """The --map-url pairs of one review: (prefix, folder), longest prefix first."""

    def __init__(self, texts: list[str] | None) -> None:
        pairs: list[tuple[str, str]] = []
        for text in texts or []:
            prefix, equals, folder = text.partition("=")
            if not equals or not prefix or not folder:
                raise MapError(f"--map-url {escaped(text)}: expected PREFIX=DIR, such as "
                               "https://cdn.example.com/campaign/=media")
            parts = urllib.parse.urlsplit(prefix)
            if parts.scheme.lower() not in ("http", "https") or not parts.netloc:
                raise MapError(f"--map-url {escaped(text)}: the prefix must be an http or "
                               "https URL with a host, such as https://cdn.example.com/")
            if not os.path.isdir(folder):
                raise MapError(f"--map-url {escaped(text)}: {file_name(folder)} is not a folder")
            pairs.append((prefix, os.path.realpath(folder)))
        pairs.sort(key=lambda p: -len(p[0]))
        self.pairs = pairs

    def __bool__(self) -> bool:
        return bool(self.pairs)

    def mounts(self) -> dict[str, str]:
        """The loopback server's paths for the folders."""
        return {f"/.map/{n}/": folder for n, (_, folder) in enumerate(self.pairs)}

    def service_arguments(self, port: int) -> list[str]:
        arguments = []
        for n, (prefix, _) in enumerate(self.pairs):
            arguments += ["--map-url", prefix, f"http://127.0.0.1:{port}/.map/{n}/"]
        return arguments


def service_arguments(url_map: URLMap, port: int | None, allow_private: bool) -> list[str]:
    """The service program's network options for a run whose loopback server (if any)
    listens on `port`."""
    arguments = []
    if not allow_private:
        arguments.append("--refuse-private-addresses")
        if port is not None:
            arguments += ["--allow-address", f"127.0.0.1:{port}"]
    if port is not None:
        arguments += url_map.service_arguments(port)
    return arguments


def _origin(url: str) -> str:
    parts = urllib.parse.urlsplit(url)
    return f"{parts.scheme}://{parts.netloc.rpartition('@')[2]}/"


def transfer_hint(transfer: Any, mapped: bool, url_errors: URLErrors) -> str:
    """A sentence on what to do about a failed transfer's error, or "".
    `mapped`: whether its URL is one of the review's --map-url prefixes; `url_errors`: the
    session's codes (platform_tables.URLErrors)."""
    error = transfer.get("error") if isinstance(transfer, dict) else None
    if not isinstance(error, dict):
        return ""
    code, description = error.get("code"), str(error.get("description", ""))
    url = str(transfer.get("url", ""))
    if code == url_errors.cannot_connect_to_host and PRIVATE_ADDRESS_TEXT in description:
        return (" (the review refuses downloads from loopback, link-local and private "
                "addresses; run it with --allow-private-addresses to allow them, or serve "
                "the files with --map-url)")
    unreachable = (url_errors.timed_out, url_errors.cannot_find_host,
                   url_errors.cannot_connect_to_host)
    if code in unreachable and not mapped \
            and re.match(r"(?i)https?://", url):
        return (f" (without a network, serve the files from a folder: --map-url "
                f"{escaped(_origin(url))}=DIR)")
    return ""


def is_mapped(url_map: URLMap, url: Any) -> bool:
    return any(str(url).startswith(prefix) for prefix, _ in url_map.pairs)


def _type_of(path: str) -> str:
    """The kind of a file's bytes, as libmagic names it (`file`), or "unknown"."""
    try:
        answer = subprocess.run(["file", "--brief", "--mime-type", "--", path],
                                capture_output=True, timeout=10, check=False)
        return escaped(answer.stdout.decode("utf-8", "replace").strip()) or "unknown"
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"


def _attached_files(service: dict[str, Any]) -> set[str]:
    files = set()
    contents = [service.get("displayed") or {}] + list(service.get("handBacks") or [])
    for content in contents:
        for attachment in (content or {}).get("attachments") or []:
            url = attachment.get("url") if isinstance(attachment, dict) else None
            if isinstance(url, str) and url.startswith("file://"):
                files.add(os.path.realpath(urllib.parse.unquote(url[len("file://"):])))
    return files


def own_server_file(url: Any, port: Any) -> str | None:
    """The file a URL of the review's own server on `port` names, relative to the payload's
    folder (which it serves), or None for a URL of another server."""
    if not isinstance(port, int) or not isinstance(url, str):
        return None
    prefix = re.match(rf"https?://(127\.0\.0\.1|localhost):{port}/", url)
    if prefix is None:
        return None
    return urllib.parse.unquote(url[prefix.end():].split("?")[0].split("#")[0])


def tidy_downloads(review: dict[str, Any], folder: str, url_map: URLMap,
                   url_errors: URLErrors) -> None:
    """After the findings: a downloaded file that is not attached leaves the review folder
    (it may be whatever a server answered, a credentials page among them); the finding
    about the missing attachment says what it was. Transfers that failed get a hint on
    what to do about them."""
    service = review.get("service") or {}
    attached = _attached_files(service)
    gone = []
    downloads = os.path.join(folder, "downloads")
    for directory, _, files in os.walk(downloads):
        for name in sorted(files):
            path = os.path.join(directory, name)
            if os.path.realpath(path) in attached:
                continue
            size, head = None, b""
            try:
                size = os.lstat(path).st_size
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        head = f.read(16)
            except OSError:
                pass
            gone.append(f"{_type_of(path)}, {size} bytes, beginning "
                        f"{head.hex(' ') or '(nothing)'}")
            try:
                os.unlink(path)
            except OSError:
                pass
    review["discardedDownloads"] = gone
    transfers = [t for t in service.get("transfers") or [] if isinstance(t, dict)]
    hint = ""
    for transfer in transfers:
        hint = hint or transfer_hint(transfer, is_mapped(url_map, transfer.get("url", "")),
                                     url_errors)
    for finding in review.get("findings") or []:
        if finding.get("code") not in ("no-attachment", "attachment-url"):
            continue
        if hint:
            finding["message"] += hint
        # The review's own server's answer for a file it does not have says nothing more.
        missing = transfers and transfers[-1].get("statusCode") == 404 and \
            own_server_file(transfers[-1].get("url"), review.get("port")) is not None
        if gone and not missing:
            finding["message"] += (" (the downloaded file, not kept in the review: "
                                   + "; ".join(gone) + ")")
