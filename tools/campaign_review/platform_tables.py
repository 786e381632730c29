"""The platform's tables as its programs list them: the attachment types (the service
program's --list-attachment-types), its limits, exit statuses and error codes
(--list-limits) and the content extension's own keys, each a typed record read once into a
`Platform` that the findings and the network hints are given, so that none holds a copy.
"""

from __future__ import annotations

from dataclasses import dataclass, field, fields
from typing import Any

@dataclass(frozen=True)
class AttachmentType:
    """One row of the platform's attachment table: a file extension, its type identifier,
    its kind (image, audio, movie) and the size limit of that kind."""

    extension: str
    type: str
    kind: str
    maximum_bytes: int

    def to_json(self) -> dict[str, Any]:
        return {"extension": self.extension, "type": self.type, "kind": self.kind,
                "maximumBytes": self.maximum_bytes}

    @classmethod
    def from_json(cls, value: Any) -> AttachmentType:
        """A row as the service program lists it; ValueError when it is not one."""
        if not isinstance(value, dict):
            raise ValueError(f"an attachment type is not an object: {value!r}")
        fields = (value.get("extension"), value.get("type"), value.get("kind"))
        size = value.get("maximumBytes")
        if not all(isinstance(f, str) for f in fields) or type(size) is not int or size <= 0:
            raise ValueError(f"not an attachment type: {value!r}")
        return cls(str(fields[0]).lower(), str(fields[1]), str(fields[2]), size)


def _codes(value: Any, names: dict[str, str], what: str) -> dict[str, int]:
    """`value`'s integer fields named by `names` (JSON name -> field name)."""
    if not isinstance(value, dict):
        raise ValueError(f"the listing has no {what} object")
    codes = {}
    for json_name, name in names.items():
        code = value.get(json_name)
        if type(code) is not int:
            raise ValueError(f"the listing's {what} has no {json_name} number")
        codes[name] = code
    return codes


def _json_names(cls: type) -> dict[str, str]:
    """A dataclass's fields by their JSON names: lowerCamelCase, or the field's own."""
    names = {}
    for f in fields(cls):
        head, *rest = f.name.split("_")
        camel = head + "".join(p[:1].upper() + p[1:] for p in rest)
        names[f.metadata.get("json", camel)] = f.name
    return names


@dataclass(frozen=True)
class ExitStatuses:
    """The programs' exit statuses that the findings tell apart."""

    usage: int
    data_error: int         # the notification file is not a usable payload
    no_input: int           # the notification file cannot be read
    unavailable: int        # the banner tool: no alert, so no banner to draw
    cannot_create: int
    configuration: int      # the bundle itself is broken


@dataclass(frozen=True)
class URLErrors:
    """The session's error codes (NSURLErrorDomain) that the findings name."""

    timed_out: int
    unsupported_url: int = field(metadata={"json": "unsupportedURL"})
    cannot_find_host: int
    cannot_connect_to_host: int
    app_transport_security_requires_secure_connection: int
    data_length_exceeds_maximum: int


@dataclass(frozen=True)
class AttachmentErrors:
    """The attachment checks' codes (UNErrorDomain) for the rules the findings name."""

    unrecognized_type: int
    invalid_file_size: int
    corrupt: int


@dataclass(frozen=True)
class Limits:
    """The platform's bounds and codes, as `AttachmentServiceExtension --list-limits` gives
    them from the constants that decide them."""

    payload_bytes: int
    service_memory_budget_bytes: int
    exit_statuses: ExitStatuses
    url_errors: URLErrors
    attachment_errors: AttachmentErrors

    def to_json(self) -> dict[str, Any]:
        def named(value: Any) -> dict[str, int]:
            return {j: getattr(value, n) for j, n in _json_names(type(value)).items()}

        return {"payloadBytes": self.payload_bytes,
                "serviceMemoryBudgetBytes": self.service_memory_budget_bytes,
                "exitStatuses": named(self.exit_statuses), "urlErrors": named(self.url_errors),
                "attachmentErrors": named(self.attachment_errors)}

    @classmethod
    def from_json(cls, value: Any) -> Limits:
        """The listing's limits; ValueError naming what is missing when it is not one."""
        if not isinstance(value, dict):
            raise ValueError("the limits are not a JSON object")
        sizes = _codes(value, {"payloadBytes": "payload", "serviceMemoryBudgetBytes": "memory"},
                       "limits")
        return cls(sizes["payload"], sizes["memory"],
                   ExitStatuses(**_codes(value.get("exitStatuses"), _json_names(ExitStatuses),
                                         "exitStatuses")),
                   URLErrors(**_codes(value.get("urlErrors"), _json_names(URLErrors), "urlErrors")),
                   AttachmentErrors(**_codes(value.get("attachmentErrors"),
                                             _json_names(AttachmentErrors), "attachmentErrors")))


@dataclass(frozen=True)
class ExtensionKeys:
    """The content extension's own keys of the payload and what it tells apart, as
    content/notification_view_controller.h defines them (kImageIdentifierKey,
    kFemaleImageIdentifier, kFemaleBackgroundImageName, kMaleBackgroundImageName,
    kExtendedNotificationDataKey). The extension's programs list no such table, so this is
    the one copy in the review; "Male" is the value campaigns write for the other picture."""

    image_identifier: str = "imageIdentifier"
    body_data: str = "extendedNotificationData"
    female: str = "Female"
    male: str = "Male"
    # The background pictures' asset names, and how a finding names them.
    backgrounds: tuple[tuple[str, str], ...] = (("bg_woman_pt", "the woman's background"),
                                                ("bg_man_pt", "the man's background"))

    def background(self, asset: str) -> str | None:
        return dict(self.backgrounds).get(asset)


@dataclass(frozen=True)
class Platform:
    """What the programs say of the platform, for the findings."""

    attachment_types: tuple[AttachmentType, ...]
    limits: Limits
    extension: ExtensionKeys = field(default_factory=ExtensionKeys)

    def attachment_type(self, extension: str) -> AttachmentType | None:
        for known in self.attachment_types:
            if known.extension == extension.lower():
                return known
        return None

    def to_json(self) -> dict[str, Any]:
        return {"attachmentTypes": [t.to_json() for t in self.attachment_types],
                "limits": self.limits.to_json()}

    @classmethod
    def from_json(cls, value: Any) -> Platform:
        if not isinstance(value, dict) or not isinstance(value.get("attachmentTypes"), list):
            raise ValueError("not a platform description: it has no attachmentTypes list")
        return cls(tuple(AttachmentType.from_json(t) for t in value["attachmentTypes"]),
                   Limits.from_json(value.get("limits")))
