// updater.exe -demo under Wine, its window the stand-in browser: Debian's
// Chromium on the host opens the address that the updater handed to the
// "browser" (Wine's sockets are the host's) and clicks the whole demo update
// through, in each language, then closes the window from the page.
//   QM_WIN_BUILD  the Windows tree (absolute)
//   QM_SHOTS      folder for one picture per language of a screen mid-update
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appWindow, launch } from "../lib/browser.js";
import { demoUpdate } from "../lib/flow.js";
import { startUpdater, secretOf } from "./updater.js";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

for (const language of ["en", "zh-Hans"]) {
  describe(`the demo update on the Windows build, ${language}`, () => {
    it("runs from V1.1.3 to V1.2.4 and ends the updater with the window", async (t) => {
      const updater = await startUpdater(["-demo", "-locale", "en"], { camera: true });
      t.after(() => updater.end());
      const page = await appWindow(browser.context);
      await page.goto(updater.address);
      await page.locator("main#main").waitFor();
      assert.equal(new URL(page.url()).hash, "");

      const midway = async (p) => {
        if (!process.env.QM_SHOTS) return;
        fs.mkdirSync(process.env.QM_SHOTS, { recursive: true });
        await p.screenshot({ path: path.join(process.env.QM_SHOTS, `windows-${language}-camera.png`), animations: "disabled" });
      };
      const ui = await demoUpdate(page, { language, midway });

      const closed = new Promise((resolve) => page.once("close", () => resolve(true)));
      await ui.footer("close").click();
      assert.equal(await closed, true);
      assert.equal(await updater.status(), 0);
      const secret = secretOf(updater.address);
      for (const [file, text] of updater.texts()) assert.ok(!text.includes(secret), `the secret is in ${file}`);
    });
  });
}
