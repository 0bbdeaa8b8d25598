// Debian's Chromium, headless, with a fresh profile for every launch. No tool
// may fetch a browser of its own: playwright-core only drives this one.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.QM_CHROMIUM || "/usr/bin/chromium";

// extra: more arguments, such as an address to open at start as the
// updater hands its own to the browser. keep: the profile folder is left
// for the caller to read (and remove) after close.
export async function launch({ extra = [], keep = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qm-chromium-"));
  // A persistent context is the only way to hand Chromium its own
  // --user-data-dir; every launch gets a new, empty one.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 820, height: 600 },
    locale: "en-US",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extra,
    ],
  });
  const close = async () => {
    await context.close();
    if (!keep) fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close, profile };
}

// The server under test, given by the runner.
export function serverUrl() {
  const url = process.env.QM_PREVIEW_URL;
  if (!url) throw new Error("QM_PREVIEW_URL is not set (run the tests through run.sh)");
  return url.endsWith("/") ? url : url + "/";
}

// A new, empty window of the kind the updater opens: a top-level window with
// a single history entry, which its own page may close (window.close()), as
// a browser's application window is. A tab opened by the test is not.
export async function appWindow(context) {
  const opener = await context.newPage();
  const [page] = await Promise.all([context.waitForEvent("page"), opener.evaluate(() => { window.open("", "_blank"); })]);
  await opener.close();
  return page;
}
