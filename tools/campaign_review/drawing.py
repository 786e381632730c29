"""The drawing of one payload: the banner tool and the content program on every device and
appearance of the review, into the payload's folder as DEVICE-APPEARANCE/banner.png and
DEVICE-APPEARANCE/notification.png with their render reports (banner.json,
notification.json). Each program runs once for every screen (its batch options: --device
and --appearance lists, --output-dir and --render-notification-dir), loading the bundle,
storyboard, asset catalogue and fonts once, so a payload costs three processes with the
service program's run; its findings and pictures are those of one run per screen.
"""

from __future__ import annotations

import concurrent.futures
import os
from typing import Any

from . import page
from .programs import Runner, Tools
from .records import JSONObject, Run, read_json, read_lines


def draw(folder: str, review_folder: str, result: str, notification: str,
         extra_content: list[str], tools: Tools, runner: Runner) -> list[JSONObject]:
    """The runs (one per screen) of the drawing programs on a payload whose service run left
    `result`, with the displayed content's user info in `notification`."""
    screens = [(d, a) for d in tools.devices for a in tools.appearances]
    return _batch(folder, review_folder, result, notification, extra_content, tools, runner,
                  screens)


def _run_record(folder: str, review_folder: str, device: JSONObject, appearance: str,
                banner_status: int | None, content_status: int | None, content: Any,
                content_messages: list[str]) -> JSONObject:
    where = f"{device['slug']}-{appearance}"
    reports = {kind: read_json(os.path.join(folder, where, kind + ".json"))
               for kind in ("banner", "notification")}
    run = Run(device["name"], device["slug"], appearance, banner_status, content_status,
              content, content_messages, reports)
    for kind, status in (("banner", banner_status), ("notification", content_status)):
        path = os.path.join(folder, where, kind + ".png")
        size = page.png_size(path) if status == 0 else None
        if size:
            run.pictures.append({"kind": kind, "file": f"{review_folder}/{where}/{kind}.png",
                                 "width": size[0], "height": size[1], "scale": device["scale"]})
    return run.to_json()


def _failed(status: int | None) -> int | None:
    """A program's status for a screen it did not draw: its own, or 1 where it said 0."""
    return 1 if status == 0 else status


def _batch(folder: str, review_folder: str, result: str, notification: str,
           extra_content: list[str], tools: Tools, runner: Runner,
           screens: list[tuple[JSONObject, str]]) -> list[JSONObject]:
    devices = ",".join(d["slug"] for d in tools.devices)
    appearances = ",".join(tools.appearances)
    looks = ["--device", devices, "--appearance", appearances]
    content_result = os.path.join(folder, "content-result.json")

    def banner() -> int | None:
        return runner.run([tools.banner, "--result", result, "--output-dir", folder] + looks,
                          os.devnull, os.path.join(folder, "banner.stderr.txt"))

    def content() -> int | None:
        return runner.run(
            [tools.content, "--notification", notification, "--result", content_result,
             "--render-notification-dir", folder] + looks + extra_content,
            os.devnull, os.path.join(folder, "content.stderr.txt"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        banner_run, content_run = pool.submit(banner), pool.submit(content)
        banner_status, content_status = banner_run.result(), content_run.result()
    record = read_json(content_result)
    messages = read_lines(os.path.join(folder, "content.stderr.txt"))
    runs = []
    for device, appearance in screens:
        where = f"{device['slug']}-{appearance}"
        # One status per program: a screen whose picture is there was drawn; the others
        # carry the program's failure.
        drawn = {kind: os.path.isfile(os.path.join(folder, where, kind + ".png"))
                 for kind in ("banner", "notification")}
        runs.append(_run_record(
            folder, review_folder, device, appearance,
            0 if drawn["banner"] else _failed(banner_status),
            0 if drawn["notification"] else _failed(content_status),
            _on_screen(record, read_json(os.path.join(folder, where, "notification.json"))),
            [m for m in messages if where in m] or messages))
    return runs


def _on_screen(record: Any, report: Any) -> Any:
    """The content program's one --result of a run over every screen, as a run for this
    screen alone records it: its content label cut or not as this screen's picture shows it
    (the render report), the rest as the result has it."""
    if not isinstance(record, dict) or not isinstance(report, dict):
        return record
    states = record.get("states")
    labels = {label.get("name"): label for label in report.get("labels") or []
              if isinstance(label, dict)}
    if not states or not isinstance(states[-1], dict) or "contentLabel" not in labels \
            or not isinstance(states[-1].get("contentLabel"), dict):
        return record
    last = dict(states[-1], contentLabel=dict(states[-1]["contentLabel"],
                                              truncated=bool(labels["contentLabel"].get("cut"))))
    return dict(record, states=states[:-1] + [last])


def reread(folder: str, runs: list[JSONObject]) -> None:
    """Puts back into `runs` (records of an earlier drawing into `folder`) what the review
    record leaves out: the content program's --result and the render reports."""
    for run in runs:
        run["reports"] = {kind: read_json(os.path.join(folder, run["folder"], kind + ".json"))
                          for kind in ("banner", "notification")}
        run["content"] = _on_screen(read_json(os.path.join(folder, "content-result.json")),
                                    run["reports"]["notification"])
