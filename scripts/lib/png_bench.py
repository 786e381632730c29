#!/usr/bin/env python3
"""The PNG writer's share of a drawing run, in instructions (callgrind), and its files' size.

    png_bench.py BUILD_DIR ENCODE_BENCH

Draws the expanded notification (iPhone 15: 1179 x 1746) with the content program and
the banner (1179 x 537) with the banner tool, each under callgrind, and gives the run's
instructions and those of writePNGFile within it. Then runs ENCODE_BENCH
(bench/png_encode_bench.cc) on the two pictures, under callgrind once for each encoder,
for the instructions of cairo's own writer (as the programs wrote before) against the
writer's, and the bytes of each. Instructions are the same from run to run, so one run is
the figure. Exits 1 when a program fails or callgrind is missing.
"""
import os, re, shutil, subprocess, sys, tempfile

build, encode_bench = sys.argv[1], sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
example = os.path.join(root, "examples", "expanded-female.json")
if shutil.which("valgrind") is None or shutil.which("callgrind_annotate") is None:
    print("png_bench: valgrind (callgrind) is not installed", file=sys.stderr)
    sys.exit(1)


def callgrind(command, out, collect=None):
    """Runs `command` under callgrind; its profile's total and writePNGFile's inclusive."""
    profile = os.path.join(out, "callgrind.out")
    extra = [f"--toggle-collect={collect}"] if collect else []
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}"] + extra
                   + command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", profile],
                          check=True, capture_output=True, text=True).stdout
    total = int(re.search(r"^\s*([\d,]+)\s.*PROGRAM TOTALS", text, re.M).group(1).replace(",", ""))
    writer = re.search(r"^\s*([\d,]+)\s.*platform::writePNGFile\(", text, re.M)
    return total, int(writer.group(1).replace(",", "")) if writer else 0


def mega(n):
    return f"{n / 1e6:,.1f} M"


with tempfile.TemporaryDirectory() as out:
    service = os.path.join(out, "service.json")
    subprocess.run([os.path.join(build, "AttachmentServiceExtension.appex",
                                 "AttachmentServiceExtension"), "--notification", example,
                    "--result", service, "--tmp-dir", out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    notification = os.path.join(out, "notification.png")
    banner = os.path.join(out, "banner.png")
    runs = {
        "notification.png": callgrind(
            [os.path.join(build, "ExpandedViewExtension.appex", "ExpandedViewExtension"),
             "--notification", example, "--device", "iphone-15",
             "--render-notification", notification], out),
        "banner.png": callgrind(
            [os.path.join(build, "NotificationBanner"), "--result", service,
             "--output", banner, "--device", "iphone-15"], out),
    }
    sizes = subprocess.run([encode_bench, notification, banner], check=True,
                           capture_output=True, text=True).stdout.split("\n")
    cairo, _ = callgrind([encode_bench, notification], out, "encodeAsCairoDid")
    cairo_banner, _ = callgrind([encode_bench, banner], out, "encodeAsCairoDid")
    written, _ = callgrind([encode_bench, notification], out, "encodeAsWritten")
    written_banner, _ = callgrind([encode_bench, banner], out, "encodeAsWritten")
    encoders = {"notification.png": (cairo, written), "banner.png": (cairo_banner, written_banner)}

    header = ("picture", "pixels", "run", "PNG in run", "share", "cairo's PNG", "writer's PNG",
              "cairo's bytes", "writer's bytes", "size")
    rows = [header]
    for line in filter(None, sizes):
        name, width, height, before, now = line.split()
        total, writer = runs[name]
        old, new = encoders[name]
        rows.append((name, f"{width} x {height}", mega(total), mega(writer),
                     f"{100 * writer / total:.1f}%", mega(old), mega(new), f"{int(before):,}",
                     f"{int(now):,}", f"{int(now) / int(before):.2f}x"))
    widths = [max(len(r[i]) for r in rows) for i in range(len(header))]
    for row in rows:
        print("  ".join(v.ljust(w) if i == 0 else v.rjust(w) for i, (v, w) in enumerate(zip(row, widths))))
    print("run: the program's instructions, drawing and writing one picture; share: the PNG"
          " writer's part of them (callgrind, the default preset's build)")
