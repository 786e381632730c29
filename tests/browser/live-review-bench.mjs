// The live review's speed as a writer feels it: headless Chromium types a title into the
// page at 8 characters a second and the page's own timings give, for every keystroke, the
// time until a drawing that holds it was on screen for the device in view, and until every
// picture of it was. Prints one JSON object: the 50th and 95th percentiles of both, in ms.
//
//   node live-review-bench.mjs ADDRESS PAYLOAD_NAME [--characters N]

import { launchChromium } from "./headless-chromium.mjs";

const [address, payloadName, ...rest] = process.argv.slice(2);
const at = rest.indexOf("--characters");
const characters = at >= 0 ? Number(rest[at + 1]) : 40;
if (!address || !payloadName || !Number.isInteger(characters) || characters < 1) {
  console.error("usage: node live-review-bench.mjs ADDRESS PAYLOAD_NAME [--characters N]");
  process.exit(64);
}
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? Math.round(sorted[Math.min(sorted.length - 1, Math.ceil(p / 100 * sorted.length) - 1)]) : null;
};
const chromium = await launchChromium("live-review-bench");
const browser = chromium.browser;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1500, height: 1000 });
  await page.goto(address, { waitUntil: "load" });
  await page.waitForSelector(`nav button[data-name="${payloadName}"]`);
  await page.click(`nav button[data-name="${payloadName}"]`);
  await page.waitForFunction(() => window.liveReviewTimings().some((t) => t.whole !== undefined), { timeout: 60000 });
  const opened = await page.evaluate(() => window.liveReviewTimings().length);
  await page.click("#f-title", { clickCount: 3 });
  await page.keyboard.press("End");
  const text = " and then some words typed at a steady pace by a writer";
  for (let i = 0; i < characters; i++) {
    await page.keyboard.type(text[i % text.length]);
    await new Promise((r) => setTimeout(r, 125));
  }
  await page.waitForFunction(() => { const all = window.liveReviewTimings(); return all[all.length - 1].whole !== undefined; }, { timeout: 60000 });
  const typed = (await page.evaluate(() => window.liveReviewTimings())).slice(opened);
  const screens = await page.$$eval(".screen", (all) => all.length);
  console.log(JSON.stringify({
    keystrokes: typed.length, screens, pictures: screens * 2,
    firstPictureMs: { p50: percentile(typed.map((t) => t.first), 50), p95: percentile(typed.map((t) => t.first), 95) },
    // Of which the server's answer (the drawing and the findings), the rest the pictures' loading.
    firstAnswerMs: { p50: percentile(typed.map((t) => t.firstAnswered), 50), p95: percentile(typed.map((t) => t.firstAnswered), 95) },
    allAnswerMs: { p50: percentile(typed.map((t) => t.wholeAnswered), 50), p95: percentile(typed.map((t) => t.wholeAnswered), 95) },
    allPicturesMs: { p50: percentile(typed.map((t) => t.whole), 50), p95: percentile(typed.map((t) => t.whole), 95) },
  }));
} finally {
  await chromium.close();
}
