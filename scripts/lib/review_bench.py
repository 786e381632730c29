#!/usr/bin/env python3
"""The review part of scripts/bench: a campaign of payloads like a real one (texts of every
length in several languages and scripts, half with an attachment served from the campaign's
own folder through the {{PORT}} placeholder), reviewed by scripts/preview from nothing
(cold) and again with nothing changed (warm), in rounds.

    review_bench.py BUILD_DIR OUT_JSON [--payloads N] [--rounds N] [--jobs N]
    review_bench.py --make-campaign DIR [--payloads N]

Each round makes a new review folder: the cold run has no cache, the warm run reviews the
same campaign into the same folder. The figures (CPU-seconds per payload, counting every
process the review ran; wall of the cold and of the warm run; the review folder's size;
headless Chromium's first paint of the page) go to OUT_JSON, one list of rounds per
figure, for bench_table.py. The first paint needs tests/browser's puppeteer-core and a
Chromium; without them that figure is left out and said why.
"""

import argparse
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Texts as a campaign's languages give them: short and long, Latin, Cyrillic, Greek, CJK,
# Arabic and Hebrew (right to left), Devanagari, Thai, and emoji.
TITLES = [
    "Sunflower season", "Match day", "Your order is on its way", "Sommerschlussverkauf",
    "Soldes d'été", "Rebajas de verano", "Летняя распродажа", "Θερινές εκπτώσεις",
    "夏のセール", "여름 세일", "夏季促销", "تخفيضات الصيف", "מבצע קיץ", "ग्रीष्मकालीन सेल",
    "ลดราคาฤดูร้อน", "🌻 New in the garden shop", "Last chance: 48 hours left",
]
BODIES = [
    "Tap to see them.",
    "The first sunflowers of the year are in. Tap to see them.",
    "Kick-off in one hour. Team news, the live ticker and the highlights after the game.",
    "Nur heute: 30 % auf alle Gartenmöbel, solange der Vorrat reicht. Versandkostenfrei ab 50 €.",
    "Jusqu'à -50 % sur une sélection d'articles de jardin, livraison offerte dès 40 €.",
    "Скидки до 50% на садовую мебель и инструменты. Только до воскресенья.",
    "ガーデン用品が最大50%オフ。今週末まで。お見逃しなく！",
    "정원 가구와 도구 최대 50% 할인. 이번 주말까지만.",
    "园艺家具和工具最高五折优惠，仅限本周末。",
    "خصومات تصل إلى 50٪ على أثاث الحدائق والأدوات. حتى يوم الأحد فقط.",
    "הנחות של עד 50% על ריהוט גן וכלים. עד יום ראשון בלבד.",
    "बगीचे के फर्नीचर और औज़ारों पर 50% तक की छूट। केवल रविवार तक।",
    "ลดสูงสุด 50% สำหรับเฟอร์นิเจอร์และเครื่องมือทำสวน ถึงวันอาทิตย์เท่านั้น",
    "🌻🌼🌷 Fresh flowers, fresh prices 🌷🌼🌻",
]
ITEMS = [
    "Sunflower seeds", "Terracotta pots", "Garden gloves", "Watering cans", "Gartenschere",
    "Arrosoir", "Семена", "種", "씨앗", "种子", "بذور", "זרעים", "बीज", "เมล็ดพันธุ์", "🌱 Seedlings",
    "A long line that goes on and on about the many kinds of compost the shop now sells",
]


def make_campaign(folder, count, seed=22):
    """Writes `count` payloads into `folder` (payload-0001.json ...), with media/ beside
    them for the half that asks for an attachment."""
    rng = random.Random(seed)
    media = os.path.join(folder, "media")
    os.makedirs(media, exist_ok=True)
    shutil.copy(os.path.join(ROOT, "examples", "media", "sunflower.jpg"), media)
    for i in range(count):
        title = rng.choice(TITLES)
        body = " ".join(rng.choice(BODIES) for _ in range(rng.choice((1, 1, 1, 2, 4))))
        alert = {"title": title, "body": body}
        if rng.random() < 0.4:
            alert["subtitle"] = rng.choice(TITLES)
        payload = {
            "aps": {"alert": alert, "mutable-content": 1, "category": "expanded",
                    "thread-id": f"campaign-{i % 7}"},
            "imageIdentifier": rng.choice(("Female", "Male")),
            "extendedNotificationData": [rng.choice(ITEMS)
                                         for _ in range(rng.choice((0, 2, 3, 5, 8, 12)))],
            "variant": i,
        }
        if i % 2 == 0:
            payload["ab"] = {"att": {"url": "http://127.0.0.1:{{PORT}}/media/sunflower.jpg",
                                     "type": "jpg"}}
        with open(os.path.join(folder, f"payload-{i + 1:04d}.json"), "w", encoding="utf-8") as f:
            json.dump(payload, f, ensure_ascii=False, indent=1)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def review(build_dir, campaign, out, jobs, extra=()):
    """Wall and CPU-seconds of one scripts/preview run (its processes and theirs)."""
    env = dict(os.environ, NE_BUILD_DIR=build_dir, NE_NO_BUILD="1")
    args = [os.path.join(ROOT, "scripts", "preview"), "--out", out, *extra, campaign]
    if jobs:
        args[1:1] = ["--jobs", str(jobs)]
    cpu, wall = children_cpu(), time.monotonic()
    run = subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall, cpu = time.monotonic() - wall, children_cpu() - cpu
    # The campaign is made without a fault, so the review's status is 0.
    if run.returncode != 0:
        raise SystemExit(f"review_bench: scripts/preview exited with {run.returncode}: "
                         f"{run.stderr.decode(errors='replace')[-2000:]}")
    return wall, cpu


def folder_bytes(folder):
    """The disk space of `folder`, each file once however many links it has (the cache
    and the payloads' folders share theirs)."""
    total, seen = 0, set()
    for directory, _, files in os.walk(folder):
        for name in files:
            st = os.lstat(os.path.join(directory, name))
            if (st.st_dev, st.st_ino) not in seen:
                seen.add((st.st_dev, st.st_ino))
                total += st.st_blocks * 512
    return total


def first_paint(out):
    """Milliseconds from navigation to headless Chromium's first paint of the page, or the
    reason there is no figure."""
    browser = os.path.join(ROOT, "tests", "browser")
    if not os.path.isdir(os.path.join(browser, "node_modules", "puppeteer-core")):
        return None, "tests/browser has no puppeteer-core (scripts/install-deps installs it)"
    run = subprocess.run(["node", os.path.join(browser, "first-paint.mjs"), out],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()[-300:]
    return json.loads(run.stdout)["firstPaintMs"], None


def main(argv):
    parser = argparse.ArgumentParser(prog="review_bench.py")
    parser.add_argument("build_dir", nargs="?")
    parser.add_argument("out_json", nargs="?")
    parser.add_argument("--make-campaign", metavar="DIR")
    parser.add_argument("--payloads", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=0)
    arguments = parser.parse_args(argv)
    if arguments.make_campaign:
        make_campaign(arguments.make_campaign, arguments.payloads)
        return 0
    if not arguments.build_dir or not arguments.out_json:
        parser.error("BUILD_DIR and OUT_JSON are needed")
    build_dir = os.path.abspath(arguments.build_dir)
    figures = {"payloads": arguments.payloads, "cpuPerPayload": [], "coldWall": [],
               "warmWall": [], "outputBytes": [], "firstPaintMs": [],
               "oneShotCpuPerPayload": [], "oneShotColdWall": []}
    with tempfile.TemporaryDirectory(prefix="review-bench.") as work:
        campaign = os.path.join(work, "campaign")
        make_campaign(campaign, arguments.payloads)
        for n in range(arguments.rounds):
            out = os.path.join(work, f"review-{n}")
            cold, cpu = review(build_dir, campaign, out, arguments.jobs)
            warm, _ = review(build_dir, campaign, out, arguments.jobs)
            figures["coldWall"].append(cold)
            figures["warmWall"].append(warm)
            figures["cpuPerPayload"].append(cpu / arguments.payloads)
            figures["outputBytes"].append(folder_bytes(out))
            # The same cold review with a start of each drawing program per payload, in the
            # same round, for the resident workers' anchor.
            one_shot = os.path.join(work, f"review-{n}-one-shot")
            one_shot_wall, one_shot_cpu = review(build_dir, campaign, one_shot, arguments.jobs,
                                                 ["--no-cache", "--one-shot"])
            figures["oneShotColdWall"].append(one_shot_wall)
            figures["oneShotCpuPerPayload"].append(one_shot_cpu / arguments.payloads)
            shutil.rmtree(one_shot)
            paint, why = first_paint(out)
            if paint is not None:
                figures["firstPaintMs"].append(paint)
            else:
                figures["firstPaintWhy"] = why
            print(f"review round {n + 1}/{arguments.rounds}: cold {cold:.1f} s, warm {warm:.2f} s, "
                  f"{cpu / arguments.payloads:.3f} CPU-s per payload (one-shot: cold "
                  f"{one_shot_wall:.1f} s, {one_shot_cpu / arguments.payloads:.3f} CPU-s)"
                  + (f", first paint {paint:.0f} ms" if paint is not None else ""), file=sys.stderr)
            shutil.rmtree(out)
    with open(arguments.out_json, "w") as f:
        json.dump(figures, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
