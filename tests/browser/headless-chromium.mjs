// Debian's Chromium, headless, for the browser checks and benches: found on PATH (chromium,
// chromium-browser, google-chrome) or as $CHROMIUM, nothing downloaded, with a profile of
// its own that close() removes. A browser that cannot be found or started ends the process
// with status 2, the checks' "could not run".
//
//   const chromium = await launchChromium("check-review");
//   const page = await chromium.browser.newPage();
//   ...
//   await chromium.close();

import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import puppeteer from "puppeteer-core";

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    for (const dir of (process.env.PATH || "").split(delimiter)) {
      try {
        if (statSync(join(dir, name)).isFile()) return join(dir, name);
      } catch {
        // not in this folder
      }
    }
  }
  return null;
}

export async function launchChromium(who) {
  const executablePath = findChromium();
  if (!executablePath) {
    console.error(`${who}: no chromium on PATH; set CHROMIUM to the browser's path`);
    process.exit(2);
  }
  const userDataDir = mkdtempSync(join(tmpdir(), `${who}-chromium-`));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  // Chromium's sandbox cannot start as root; a user's run keeps it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, headless: true, userDataDir, args });
  } catch (e) {
    rmSync(userDataDir, { recursive: true, force: true });
    console.error(`${who}: ${executablePath} did not start: ${e.message}`);
    process.exit(2);
  }
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}
