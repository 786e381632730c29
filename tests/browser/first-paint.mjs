// How soon a campaign review's page shows something: headless Chromium opens REVIEW_DIR's
// index.html from file:// in a new tab and reports, in milliseconds from the start of the
// navigation, its first contentful paint and its load event, as one JSON line:
//   {"firstPaintMs": 180.4, "loadMs": 420.9, "pictures": 12000, "loadedPictures": 36}
// A figure for scripts/bench, not a check: nothing here fails on a slow page.
//
//   node first-paint.mjs REVIEW_DIR [--rounds N]   (the median of N fresh tabs, default 3)
//
// Chromium is found as headless-chromium.mjs finds it; exit status 2 when it cannot start.

import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./headless-chromium.mjs";

const args = process.argv.slice(2);
const reviewDir = args[0];
const roundsAt = args.indexOf("--rounds");
const rounds = roundsAt >= 0 ? Number(args[roundsAt + 1]) : 3;
if (!reviewDir || !(rounds >= 1)) {
  console.error("usage: node first-paint.mjs REVIEW_DIR [--rounds N]");
  process.exit(64);
}
const chromium = await launchChromium("first-paint");
const browser = chromium.browser;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const seen = [];
  for (let i = 0; i < rounds; i++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(pathToFileURL(resolve(reviewDir, "index.html")).href, { waitUntil: "load" });
    await page.waitForFunction(() =>
      performance.getEntriesByName("first-contentful-paint").length > 0);
    seen.push(await page.evaluate(() => ({
      firstPaintMs: performance.getEntriesByName("first-contentful-paint")[0].startTime,
      loadMs: performance.getEntriesByType("navigation")[0].loadEventEnd,
      pictures: document.images.length,
      loadedPictures: [...document.images].filter((img) => img.complete && img.naturalWidth > 0)
        .length,
    })));
    await page.close();
  }
  console.log(JSON.stringify({
    firstPaintMs: median(seen.map((s) => s.firstPaintMs)),
    loadMs: median(seen.map((s) => s.loadMs)),
    pictures: seen[0].pictures,
    loadedPictures: seen[0].loadedPictures,
  }));
} finally {
  await chromium.close();
}
