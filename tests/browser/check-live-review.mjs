// Drives the live campaign review (scripts/preview --serve) in headless Chromium as a writer
// would: opens the page from the address the server printed, types into a payload's title
// until the banner cuts it, sees the picture drawn again and banner-title-cut appear, fixes
// the text, sees the finding go, saves, and reads the file on disk. Then asks the server
// without its token and from a foreign origin, which it must refuse.
//
//   node check-live-review.mjs ADDRESS PAYLOAD_NAME PAYLOAD_FILE [--screenshot PNG]
//
// Exit status 0 when every check holds, 1 otherwise (each failure on its own line), 2 when
// the browser cannot be started.

import { readFileSync } from "node:fs";
import { request } from "node:http";
import { launchChromium } from "./headless-chromium.mjs";

const [address, payloadName, payloadFile, ...rest] = process.argv.slice(2);
const screenshotAt = rest.indexOf("--screenshot");
const screenshot = screenshotAt >= 0 ? rest[screenshotAt + 1] : null;
if (!address || !payloadName || !payloadFile) {
  console.error("usage: node check-live-review.mjs ADDRESS PAYLOAD_NAME PAYLOAD_FILE [--screenshot PNG]");
  process.exit(64);
}
const failures = [];
const fail = (what) => failures.push(what);
const origin = new URL(address).origin;

// The status of a request to the server made outside the browser, with the headers given.
function statusOf(path, headers) {
  return new Promise((resolve, reject) => {
    const r = request(origin + path, { headers, agent: false }, (answer) => {
      answer.resume();
      resolve(answer.statusCode);
    });
    r.on("error", (e) => reject(new Error(`${path}: ${e.message}`)));
    r.end();
  });
}

const chromium = await launchChromium("check-live-review");
const browser = chromium.browser;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1500, height: 1000 });
  page.on("console", (m) => { if (m.type() === "error") fail(`console error: ${m.text()}`); });
  page.on("pageerror", (e) => fail(`script error: ${e.message}`));
  page.on("request", (r) => {
    if (!r.url().startsWith(origin + "/")) fail(`the page loads something from elsewhere: ${r.url()}`);
  });

  await page.goto(address, { waitUntil: "load" });
  await page.waitForSelector(`nav button[data-name="${payloadName}"]`, { timeout: 10000 });
  await page.click(`nav button[data-name="${payloadName}"]`);
  const bannerOf = () => page.$eval('img[data-kind="banner"]', (img) => img.src);
  const findingCodes = () => page.$$eval("#findings li[data-code]", (all) => all.map((li) => li.dataset.code));
  // The first whole drawing: every screen has its two pictures.
  await page.waitForFunction(() => document.querySelectorAll('img[data-kind="banner"]').length > 1
    && document.getElementById("status").textContent.startsWith("drawn"), { timeout: 30000 });
  const screens = await page.$$eval(".screen", (all) => all.length);
  const banners = await page.$$eval('img[data-kind="banner"]', (all) => all.length);
  if (banners !== screens) fail(`${banners} banner(s) drawn for ${screens} screen(s)`);
  if ((await findingCodes()).includes("banner-title-cut")) fail("the payload's own title is already cut");
  const before = await bannerOf();
  const beforeBytes = await page.evaluate(async (src) => (await (await fetch(src)).arrayBuffer()).byteLength, before);

  // Typing, eight characters a second, until the banner cuts the title.
  await page.click("#f-title", { clickCount: 3 });
  await page.keyboard.press("End");
  const words = " and a title that goes on well past what any banner can show in its one line";
  let cut = false;
  for (const ch of words) {
    await page.keyboard.type(ch, { delay: 0 });
    await new Promise((r) => setTimeout(r, 125));
    if ((await findingCodes()).includes("banner-title-cut")) { cut = true; break; }
  }
  if (!cut) {
    await page.waitForFunction(() => document.querySelector('#findings li[data-code="banner-title-cut"]'),
      { timeout: 20000 }).then(() => { cut = true; }, () => {});
  }
  if (!cut) fail("banner-title-cut never appeared while the title grew");
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("drawn"),
    { timeout: 30000 }).catch(() => {});
  if (screenshot) await page.screenshot({ path: screenshot });
  const after = await bannerOf();
  if (after === before) fail("the banner was not drawn again as the title changed");
  const afterBytes = await page.evaluate(async (src) => (await (await fetch(src)).arrayBuffer()).byteLength, after);
  if (afterBytes === beforeBytes) fail("the banner drawn again has the same bytes as before the edit");
  const json = await page.$eval("#json", (t) => t.value);
  if (!json.includes(words.slice(0, 10))) fail("the JSON editor did not follow the title field");

  // Fixing it: a short title, and the finding goes.
  await page.click("#f-title", { clickCount: 3 });
  await page.keyboard.press("Backspace");
  await page.keyboard.type("Short", { delay: 30 });
  await page.waitForFunction(() => !document.querySelector('#findings li[data-code="banner-title-cut"]')
    && document.getElementById("status").textContent.startsWith("drawn"), { timeout: 30000 })
    .catch(() => fail("banner-title-cut stayed after the title was made short"));

  // Saving writes the file on disk.
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("save-state").textContent === "saved",
    { timeout: 10000 }).catch(() => fail("the page never said the payload was saved"));
  const onDisk = JSON.parse(readFileSync(payloadFile, "utf8"));
  if (onDisk?.aps?.alert?.title !== "Short") fail(`the file on disk has the title ${JSON.stringify(onDisk?.aps?.alert?.title)}, not "Short"`);

  // Only the page's own requests are answered.
  const host = new URL(address).host;
  const token = new URL(address).searchParams.get("t");
  if (await statusOf("/api/payloads", { Host: host }) !== 403) fail("a request without the token was answered");
  if (await statusOf(`/api/payloads?t=${token}`, { Host: host, Origin: "http://evil.example" }) !== 403)
    fail("a request from a foreign origin was answered");
  if (await statusOf(`/api/payloads?t=${token}`, { Host: "rebound.example:80" }) !== 403)
    fail("a request naming another host was answered");
  if (await statusOf(`/api/payloads?t=${token}`, { Host: host }) !== 200) fail("the page's own request was refused");
} finally {
  await chromium.close();
}
for (const f of failures) console.log(`check-live-review: ${f}`);
process.exit(failures.length ? 1 : 0);
