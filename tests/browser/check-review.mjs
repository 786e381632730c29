// Opens a campaign review's index.html from file:// in headless Chromium (driven over the
// DevTools Protocol by puppeteer-core) and checks it as a person's browser shows it:
//   - a payload's section is folded unless it has an error, its pictures lazy and sized;
//   - every picture loads, at the pixel size the page says, and shows at its size in points;
//   - the summary table's rows, worst first, have summary.json's counts and codes (each
//     payload's and the totals), and its filter buttons leave the rows they name;
//   - the page has no console error, no script error, no failed request and loads
//     nothing but files of its own folder;
//   - with --baseline, every changed picture shows approved, new and diff side by side, and
//     its swipe moves the line between approved and new and its button shows either whole.
//
//   node check-review.mjs REVIEW_DIR [--screenshot PNG] [--expect-changed N]
//
// Chromium is the one on PATH (chromium, chromium-browser, google-chrome) or $CHROMIUM;
// nothing is downloaded. Exit status 0 when every check holds, 1 otherwise (each failure
// on its own line), 2 when the browser cannot be started.

import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./headless-chromium.mjs";

const args = process.argv.slice(2);
const reviewDir = args[0];
const screenshotAt = args.indexOf("--screenshot");
const screenshot = screenshotAt >= 0 ? args[screenshotAt + 1] : null;
const changedAt = args.indexOf("--expect-changed");
const expectChanged = changedAt >= 0 ? Number(args[changedAt + 1]) : null;
if (!reviewDir || (screenshotAt >= 0 && !screenshot) ||
    (changedAt >= 0 && !Number.isInteger(expectChanged))) {
  console.error("usage: node check-review.mjs REVIEW_DIR [--screenshot PNG] [--expect-changed N]");
  process.exit(64);
}
const index = resolve(reviewDir, "index.html");
const summary = JSON.parse(readFileSync(resolve(reviewDir, "summary.json"), "utf8"));
const failures = [];
const fail = (what) => failures.push(what);
const chromium = await launchChromium("check-review");
const browser = chromium.browser;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const pageFolder = pathToFileURL(resolve(reviewDir)).href + "/";
  page.on("console", (message) => {
    if (message.type() === "error") fail(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => fail(`script error: ${error.message}`));
  page.on("requestfailed", (request) =>
    fail(`request failed: ${request.url()}: ${request.failure()?.errorText}`),
  );
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(pageFolder) && !url.startsWith("data:")) {
      fail(`the page loads something from outside its folder: ${url}`);
    }
  });

  await page.goto(pathToFileURL(index).href, { waitUntil: "load" });

  // The page opens at its summary: a payload's section is folded unless it has an error,
  // and its pictures wait until they come into view, sized so that nothing moves then.
  const sections = await page.$$eval("section", (all) =>
    all.map((section) => ({
      id: section.id,
      open: section.querySelector(":scope > details")?.open ?? null,
      lazy: [...section.querySelectorAll(".screens img")].every(
        (img) => img.loading === "lazy" && img.getAttribute("width") && img.getAttribute("height")),
    })),
  );
  for (const payload of summary.payloads) {
    const section = sections.find((s) => s.id === payload.folder);
    if (!section) {
      fail(`${payload.name} has no section`);
      continue;
    }
    if (section.open !== payload.errors > 0) {
      fail(`${payload.name}'s section is ${section.open ? "open" : "folded"} with ` +
           `${payload.errors} error(s)`);
    }
    if (!section.lazy) fail(`${payload.name}'s pictures are not lazy, sized pictures`);
  }
  // Every section opened and every picture asked for now, to check them all.
  await page.evaluate(() => {
    for (const details of document.querySelectorAll("details")) details.open = true;
    for (const img of document.images) img.loading = "eager";
  });
  await page.waitForFunction(
    () => [...document.images].every((img) => img.complete), { timeout: 60000 });

  const pictures = await page.$$eval("img", (images) =>
    images.map((img) => {
      const box = img.getBoundingClientRect();
      return {
        src: img.getAttribute("src"),
        complete: img.complete,
        naturalWidth: img.naturalWidth,
        naturalHeight: img.naturalHeight,
        pixelWidth: Number(img.dataset.pixelWidth),
        pixelHeight: Number(img.dataset.pixelHeight),
        width: Number(img.getAttribute("width")),
        height: Number(img.getAttribute("height")),
        shownWidth: box.width,
        shownHeight: box.height,
      };
    }),
  );
  // Each changed picture adds five: approved, new and diff, and the two of its swipe.
  const changed = summary.payloads.flatMap((p) =>
    p.pictures.filter((picture) => picture.baseline?.status === "changed" && picture.baseline.diff));
  const expected = summary.payloads.reduce((n, p) => n + p.pictures.length, 0) + 5 * changed.length;
  if (pictures.length !== expected) {
    fail(`the page shows ${pictures.length} pictures, summary.json lists ${expected}`);
  }
  for (const p of pictures) {
    if (!p.complete || p.naturalWidth === 0) {
      fail(`${p.src} did not load`);
      continue;
    }
    if (p.naturalWidth !== p.pixelWidth || p.naturalHeight !== p.pixelHeight) {
      fail(`${p.src} is ${p.naturalWidth} x ${p.naturalHeight} pixels, ` +
           `the page says ${p.pixelWidth} x ${p.pixelHeight}`);
    }
    if (Math.abs(p.shownWidth - p.width) > 0.5 || Math.abs(p.shownHeight - p.height) > 0.5) {
      fail(`${p.src} shows at ${p.shownWidth} x ${p.shownHeight}, not its ` +
           `${p.width} x ${p.height} points`);
    }
    if (!existsSync(resolve(reviewDir, p.src))) fail(`${p.src} is not in the review's folder`);
  }

  // The summary table: one row per payload, worst first (errors, then warnings, then info),
  // each with summary.json's counts and its findings' codes, errors first.
  const readTable = () =>
    page.$$eval("#summary tbody tr", (rows) =>
      rows.map((row) => ({
        name: row.cells[0].textContent,
        codes: [...row.cells[2].querySelectorAll(".code")].map((c) => ({
          severity: c.title,
          code: c.textContent.replace(/ ×\d+$/, ""),
        })),
        errors: Number(row.querySelector("[data-errors]")?.dataset.errors),
        warnings: Number(row.querySelector("[data-warnings]")?.dataset.warnings),
        info: Number(row.querySelector("[data-infos]")?.dataset.infos),
        shown: row.getClientRects().length > 0,
      })),
    );
  const table = await readTable();
  if (table.length !== summary.payloads.length) {
    fail(`the summary table has ${table.length} rows, summary.json ${summary.payloads.length} payloads`);
  }
  const byName = new Map(summary.payloads.map((p) => [p.name, p]));
  const rank = ["error", "warning", "info"];
  table.forEach((row, i) => {
    const payload = byName.get(row.name);
    if (!payload) {
      fail(`row ${i + 1} is "${row.name}", which summary.json does not list`);
      return;
    }
    if (row.errors !== payload.errors || row.warnings !== payload.warnings || row.info !== payload.info) {
      fail(`${payload.name}: the table says ${row.errors} errors, ${row.warnings} warnings and ` +
           `${row.info} info, summary.json ${payload.errors}, ${payload.warnings} and ${payload.info}`);
    }
    const codes = new Set(payload.findings.map((f) => `${f.severity} ${f.code}`));
    const listed = new Set(row.codes.map((c) => `${c.severity} ${c.code}`));
    if ([...codes].sort().join() !== [...listed].sort().join()) {
      fail(`${payload.name}: the table lists ${[...listed].join(", ") || "no finding"}, ` +
           `summary.json ${[...codes].join(", ") || "none"}`);
    }
    const severities = row.codes.map((c) => rank.indexOf(c.severity));
    if (severities.some((s, j) => j > 0 && s < severities[j - 1])) {
      fail(`${payload.name}: the table's codes are not errors first, then warnings, then info`);
    }
    const before = table[i - 1];
    if (before) {
      const worse = [before.errors - row.errors, before.warnings - row.warnings, before.info - row.info]
        .find((d) => d !== 0);
      if (worse !== undefined && worse < 0) fail(`${row.name} is listed after ${before.name}, which is less bad`);
    }
  });
  const totals = await page.evaluate(() => ({
    errors: Number(document.getElementById("total-errors")?.textContent),
    warnings: Number(document.getElementById("total-warnings")?.textContent),
    info: Number(document.getElementById("total-info")?.textContent),
  }));
  if (totals.errors !== summary.totals.errors || totals.warnings !== summary.totals.warnings ||
      totals.info !== summary.totals.info) {
    fail(`the totals say ${totals.errors} errors, ${totals.warnings} warnings and ${totals.info} info, ` +
         `summary.json ${summary.totals.errors}, ${summary.totals.warnings} and ${summary.totals.info}`);
  }

  // The filter buttons, clicked as a person clicks them: each leaves exactly the rows of
  // payloads with an error, with a warning, or all of them, and says it is the one pressed.
  const filters = [
    ["error", (p) => p.errors > 0],
    ["warning", (p) => p.warnings > 0],
    ["all", () => true],
  ];
  for (const [filter, keeps] of filters) {
    const button = await page.$(`.filters button[data-filter="${filter}"]`);
    if (!button) {
      fail(`the page has no "${filter}" filter button`);
      continue;
    }
    await button.click();
    const rows = await readTable();
    const shownNames = rows.filter((r) => r.shown).map((r) => r.name).sort();
    const expectedNames = summary.payloads.filter(keeps).map((p) => p.name).sort();
    if (shownNames.join("\n") !== expectedNames.join("\n")) {
      fail(`the "${filter}" filter shows ${shownNames.length} rows (${shownNames.join(", ")}), ` +
           `not the ${expectedNames.length} of summary.json (${expectedNames.join(", ")})`);
    }
    const pressed = await page.$$eval(".filters button", (buttons) =>
      buttons.filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.dataset.filter));
    if (pressed.join() !== filter) fail(`after "${filter}" the pressed buttons are ${pressed.join() || "none"}`);
  }

  // Payload text is isolated for its direction wherever the page shows it.
  const unisolated = await page.evaluate(() =>
    [...document.querySelectorAll("dl.shows dd, #summary tbody td:first-child a")].filter(
      (e) => e.getAttribute("dir") !== "auto" && !e.querySelector("bdi"),
    ).length,
  );
  if (unisolated) fail(`${unisolated} pieces of payload text are not isolated for their direction`);

  if (expectChanged !== null && changed.length !== expectChanged) {
    fail(`summary.json has ${changed.length} changed pictures, not ${expectChanged}`);
  }
  const views = await page.$$eval(".compare", (blocks) =>
    blocks.map((block) => ({
      file: block.dataset.file,
      panes: [...block.querySelectorAll(".panes > figure > img")].map((img) => img.className),
      sources: Object.fromEntries(
        [...block.querySelectorAll("img")].map((img) => [img.className, img.getAttribute("src")])),
      lefts: [...block.querySelectorAll(".panes > figure")].map((f) => f.getBoundingClientRect().left),
    })),
  );
  if (views.length !== changed.length) {
    fail(`the page compares ${views.length} pictures, summary.json has ${changed.length} changed`);
  }
  for (const picture of changed) {
    const view = views.find((v) => v.file === picture.file);
    if (!view) {
      fail(`${picture.file} changed, but the page shows no comparison of it`);
      continue;
    }
    if (view.panes.join(" ") !== "approved new diff") {
      fail(`${picture.file}: the panes are "${view.panes.join(" ")}", not approved, new and diff`);
    }
    // Side by side: each pane starts to the right of the one before, on one line.
    if (!(view.lefts[0] < view.lefts[1] && view.lefts[1] < view.lefts[2])) {
      fail(`${picture.file}: approved, new and diff are not side by side (${view.lefts.join(", ")})`);
    }
    const want = { approved: picture.baseline.approved, new: picture.file, diff: picture.baseline.diff,
                   under: picture.baseline.approved, over: picture.file };
    for (const [cls, src] of Object.entries(want)) {
      if (view.sources[cls] !== src) fail(`${picture.file}: the ${cls} picture is ${view.sources[cls]}, not ${src}`);
    }
  }
  if (views.length) {
    // The first comparison's swipe, as a person moves it: the line follows the slider, and
    // the button shows the approved picture whole, then the new one.
    const block = (await page.$$(".compare"))[0];
    const over = await block.$(".stack img.over");
    const clipOf = () => over.evaluate((img) => getComputedStyle(img).clipPath);
    const range = await block.$("input[type=range]");
    await range.evaluate((input) => {
      input.value = "20";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const at20 = await clipOf();
    if (!at20.includes("20%")) fail(`the swipe at 20 clips the new picture with "${at20}"`);
    const button = await block.$(".swipe button");
    await button.click();
    const whole = await clipOf();
    const label = await button.evaluate((b) => b.textContent);
    if (!whole.includes("100%") || label !== "show new") {
      fail(`"show approved" leaves the clip "${whole}" and the button "${label}"`);
    }
    await button.click();
    const back = await clipOf();
    if (!back.endsWith(" 0%)")) {
      fail(`"show new" leaves the clip "${back}"`);
    }
  }

  if (screenshot) await page.screenshot({ path: screenshot, fullPage: Boolean(views.length) });
  for (const failure of failures) console.error(`check-review: ${failure}`);
  console.log(`check-review: ${pictures.length} pictures, ${table.length} payloads, ` +
              `${views.length} comparisons: ` +
              (failures.length ? `${failures.length} failure(s)` : "every check holds"));
} finally {
  await chromium.close();
}
process.exit(failures.length ? 1 : 0);
