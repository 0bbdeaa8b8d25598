// updater.exe -demo under Wine, its window the stand-in browser: Debian's
// Chromium on the host opens the address that the updater handed to the
// "browser" (Wine's sockets are the host's) and clicks the whole demo update
// through, in each language, then closes the window from the page.
//   QM_WIN_BUILD  the Windows tree (absolute)
//   QM_SHOTS      folder for one picture per language of a screen mid-update
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { appWindow, launch } from "../lib/browser.js";
import { demoUpdate } from "../lib/flow.js";
import { startUpdater, codeOf, tradedSecret } from "./updater.js";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

for (const language of ["en", "zh-Hans"]) {
  describe(`the demo update on the Windows build, ${language}`, () => {
    it("runs from V1.1.3 to V1.2.4 and ends the updater with the window", async (t) => {
      const updater = await startUpdater(["-demo", "-locale", "en"], { camera: true });
      t.after(() => updater.end());
      const page = await appWindow(browser.context);
      const traded = tradedSecret(page);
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
      const secret = await traded;
      for (const [file, text] of updater.texts()) {
        assert.ok(!text.includes(secret), `the secret is in ${file}`);
        assert.ok(!text.includes(codeOf(updater.address)), `the code is in ${file}`);
      }
    });
  });
}

// A raw request, so that Host, Origin and every other header are exactly as
// given.
function request(address, headers, where = "/api/Snapshot") {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: url.hostname, port: url.port, method: "POST", path: where, headers, agent: false },
      (res) => {
        let body = "";
        res.on("data", (d) => { body += d; });
        res.on("end", () => resolve(where === "/api/Snapshot" ? res.statusCode : { status: res.statusCode, body }));
      },
    );
    req.on("error", reject);
    req.end("{}");
  });
}

describe("the bridge of the Windows build", () => {
  it("answers only its own page's calls with the secret", async (t) => {
    const updater = await startUpdater(["-demo"], { camera: true });
    t.after(() => updater.end());
    const url = new URL(updater.address);
    const code = codeOf(updater.address);
    const trade = { Host: url.host, Origin: url.origin, "Content-Type": "application/json", "X-Quellmark-Code": code };
    const traded = await request(updater.address, trade, "/window/secret");
    assert.equal(traded.status, 200);
    const secret = JSON.parse(traded.body).Secret;
    assert.equal((await request(updater.address, trade, "/window/secret")).status, 403, "the code traded twice");
    const wrong = secret.slice(0, -1) + (secret.endsWith("0") ? "1" : "0");
    const own = { Host: url.host, Origin: url.origin, "Content-Type": "application/json", "X-Quellmark-Secret": secret };
    const without = (name) => Object.fromEntries(Object.entries(own).filter(([k]) => k !== name));
    const cases = [
      ["its own page's call", own, 200],
      ["no secret", without("X-Quellmark-Secret"), 403],
      ["the preview's header instead", { ...without("X-Quellmark-Secret"), "X-Quellmark-Preview": "1" }, 403],
      ["a wrong secret", { ...own, "X-Quellmark-Secret": wrong }, 403],
      ["the code instead of the secret", { ...own, "X-Quellmark-Secret": code }, 403],
      ["the secret in upper case", { ...own, "X-Quellmark-Secret": secret.toUpperCase() }, 403],
      ["another host name", { ...own, Host: "evil.test" }, 403],
      ["localhost instead of the address", { ...own, Host: `localhost:${url.port}` }, 403],
      ["a page of another origin", { ...own, Origin: "http://evil.test" }, 403],
      ["the address under another port", { ...own, Origin: "http://127.0.0.1:1" }, 403],
    ];
    for (const [name, headers, status] of cases) assert.equal(await request(updater.address, headers), status, name);
  });
});
