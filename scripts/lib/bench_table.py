#!/usr/bin/env python3
"""The closing table of scripts/bench, from the figures its benchmarks left in OUT_DIR.

Each row sets a figure beside its anchor (what the same work costs done the plain way) and
their ratio; figures without a known anchor are printed after the table as they are.

    bench_table.py OUT_DIR

Exits 1 when OUT_DIR holds no figure at all.
"""
import json, os, re, sys

out = sys.argv[1]
rows = []  # (benchmark, case, figure, anchor, anchor figure, ratio, spread)
unknown = []

def unit(seconds):
    for name, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {name}"
    return f"{seconds / 1e-9:.3g} ns"

def seconds_of(entry):
    scale = {"s": 1, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale

compose = os.path.join(out, "compose_bench.json")
if os.path.exists(compose):
    runs = {b["name"]: b for b in json.load(open(compose))["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"}
    for name, entry in runs.items():
        match = re.fullmatch(r"BM_ComposeExpandedBody/(\d+)", name)
        if not match:
            continue
        anchor = runs.get(f"BM_PlainStringJoin/{match.group(1)}")
        if anchor is None:
            continue
        mine, theirs = seconds_of(entry), seconds_of(anchor)
        rows.append(("composeExpandedBody", f"{int(match.group(1)):,} items", unit(mine),
                     "plain join", unit(theirs), f"{mine / theirs:.1f}", ""))

download = os.path.join(out, "download_bench.txt")
if os.path.exists(download):
    line = re.compile(r"\s*(\d+) MiB\s+([\d.]+) s\s+([\d.]+) MiB\s+([\d.]+) s\s+([\d.]+) MiB(.*)")
    for text in open(download):
        match = line.fullmatch(text.rstrip("\n"))
        if not match:
            continue
        size, st, sp, ct, cp, note = match.groups()
        failed = " (a run failed)" if note.strip() else ""
        rows.append(("download, time", f"{size} MiB{failed}", f"{float(st):.3f} s", "curl -o",
                     f"{float(ct):.3f} s", f"{float(st) / float(ct):.2f}", ""))
        rows.append(("download, peak memory", f"{size} MiB{failed}", f"{float(sp):.1f} MiB",
                     "curl -o", f"{float(cp):.1f} MiB", f"{float(sp) / float(cp):.2f}", ""))

render = os.path.join(out, "render_bench.json")
if os.path.exists(render):
    runs = {b["name"]: b for b in json.load(open(render))["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"}
    cases = {
        "BM_RenderExpandedBody/10": ("body label", "10 items"),
        "BM_RenderExpandedBody/40": ("body label", "40 items (full, cut)"),
        "BM_RenderExpandedBody/1000": ("body label", "1,000 items"),
        "BM_RenderExpandedBody/100000": ("body label", "100,000 items"),
        "BM_RenderLongWord": ("body label", "a 64,000-character word"),
        "BM_RenderLongTitle": ("title label", "a 1 MB title"),
    }
    anchor = runs.get("BM_RenderExpandedBody/10")
    for name, (what, case) in cases.items():
        if name in runs and anchor and name != "BM_RenderExpandedBody/10":
            mine, theirs = seconds_of(runs[name]), seconds_of(anchor)
            rows.append((f"drawing, {what}", case, unit(mine), "10-item body", unit(theirs),
                         f"{mine / theirs:.2f}", ""))
    plain, huge = runs.get("BM_DrawNotificationBanner/0"), runs.get("BM_DrawNotificationBanner/1")
    if plain and huge:
        mine, theirs = seconds_of(huge), seconds_of(plain)
        rows.append(("drawing, banner", "1 MB title, 100,000-word body", unit(mine),
                     "a plain banner", unit(theirs), f"{mine / theirs:.2f}", ""))

notes = []
process = os.path.join(out, "process_bench.json")
if os.path.exists(process):
    document = json.load(open(process))
    for row in document["rows"]:
        rows.append((row["benchmark"], row["case"], row["figure"], row["anchor"],
                     row["anchorFigure"], row["ratio"], row["spread"]))
    notes = document["notes"]

live = os.path.join(out, "live_bench.json")
if os.path.exists(live):
    document = json.load(open(live))
    for what, key, target in (("keystroke to the screen in view, p95", "firstPictureMs", 100),
                              ("keystroke to every picture, p95", "allPicturesMs", 400)):
        figure = document[key]["p95"]
        rows.append(("live review", what, f"{figure} ms", "target", f"{target} ms",
                     f"{figure / target:.2f}", f"p50 {document[key]['p50']} ms"))

review = os.path.join(out, "review_bench.json")
if os.path.exists(review):
    document = json.load(open(review))
    count = document["payloads"]
    def median(values):
        return sorted(values)[len(values) // 2]
    def review_row(what, values, show, target, show_target):
        if not values:
            return
        figure = median(values)
        spread = f"{show(min(values))}-{show(max(values))}" if len(values) > 1 else ""
        rows.append(("review", what, show(figure), "target", show_target(target),
                     f"{figure / target:.2f}", spread))
    seconds = lambda v: f"{v:.3g} s"
    review_row("CPU-seconds per payload", document["cpuPerPayload"], seconds, 0.15, seconds)
    # Resident workers against a start of each drawing program per payload, same rounds.
    def against_one_shot(what, figures, anchors):
        if figures and anchors:
            figure, anchor = median(figures), median(anchors)
            ratios = sorted(f / a for f, a in zip(figures, anchors))
            rows.append(("review", what, seconds(figure), "one-shot", seconds(anchor),
                         f"{figure / anchor:.2f}",
                         f"{ratios[0]:.2f}-{ratios[-1]:.2f}" if len(ratios) > 1 else ""))
    against_one_shot("CPU-seconds per payload, workers", document["cpuPerPayload"],
                     document.get("oneShotCpuPerPayload"))
    against_one_shot(f"{count:,} payloads, wall, cold, workers", document["coldWall"],
                     document.get("oneShotColdWall"))
    review_row(f"{count:,} payloads, wall, cold", document["coldWall"], seconds,
               12 * count / 1000, seconds)
    review_row(f"{count:,} payloads, wall, warm", document["warmWall"], seconds,
               3 * count / 1000, seconds)
    # The target: the size of 1,000 payloads' review before the batch drawing and the cache.
    review_row(f"output of {count:,} payloads", document["outputBytes"],
               lambda v: f"{v / 1e9:.2f} GB", 1.36e9 * count / 1000, lambda v: f"{v / 1e9:.2f} GB")
    review_row("first paint of the page", document["firstPaintMs"], lambda v: f"{v:.0f} ms",
               2000, lambda v: f"{v:.0f} ms")
    if document.get("firstPaintWhy"):
        notes.append(f"review: no first paint: {document['firstPaintWhy']}")

for name in sorted(os.listdir(out)):
    if name.split(".")[0] not in ("compose_bench", "download_bench", "render_bench",
                                  "process_bench", "review_bench", "live_bench"):
        unknown.append(name)

header = ("benchmark", "case", "figure", "anchor", "anchor's", "ratio", "spread")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
def show(row):
    print("  ".join(str(v).ljust(w) if i < 2 or i == 3 or i == 6 else str(v).rjust(w)
                    for i, (v, w) in enumerate(zip(row, widths))))
show(header)
show(tuple("-" * w for w in widths))
for row in rows:
    show(row)
for note in notes:
    print(note)
for name in unknown:
    print(f"\n{name} (no anchor known):")
    print(open(os.path.join(out, name)).read().rstrip())
if not rows:
    print("no benchmark figures were found", file=sys.stderr)
    sys.exit(1)
