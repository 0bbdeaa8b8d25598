// Takes a picture of every preview screen in both languages, as the desktop
// window's screenshot set does: the service is put on a fixture, then the
// page is asked to refresh. Needs a server started with -preview.
//   QM_PREVIEW_URL=http://127.0.0.1:PORT/ node screenshots.js OUTDIR
import fs from "node:fs";
import path from "node:path";
import { launch, serverUrl } from "./lib/browser.js";
import { act } from "./lib/service.js";
import { showServiceView } from "./lib/page.js";

export const PREVIEW_NAMES = [
  "welcome", "start", "select", "review", "preparing", "prepared", "camera", "reconnect", "shutter",
  "flash", "misfire", "latest", "complete", "guide", "resume", "error", "current", "recovery",
];
export const LANGUAGES = ["en", "zh-Hans"];

export async function takeScreenshots(outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  const { context, close } = await launch();
  const files = [];
  try {
    const page = await context.newPage();
    await page.goto(serverUrl());
    await page.locator("#main").waitFor();
    for (const language of LANGUAGES) {
      // Through the page, so that its stored choice agrees with the service.
      await page.selectOption("#locale", language);
      await page.locator(`html[lang="${language}"]`).waitFor();
      for (const name of PREVIEW_NAMES) {
        await act({ Action: "preview", Value: name });
        await showServiceView(page);
        const file = path.join(outDir, `${language}-${name}.png`);
        await page.screenshot({ path: file, animations: "disabled" });
        files.push(file);
      }
    }
  } finally {
    await close();
  }
  return files;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const out = process.argv[2] || "screenshots";
  const files = await takeScreenshots(out);
  console.log(`${files.length} screenshots in ${out}`);
}
