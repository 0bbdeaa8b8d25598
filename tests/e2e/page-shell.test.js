// The page inside the desktop window: calls by full method name through the
// shell's runtime module, and the window's caption buttons.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, settled, SERVICE } from "./lib/page.js";
import { view } from "./lib/views.js";
import { browserPerFile, en, footer } from "./lib/open.js";

const open = browserPerFile();
const windowCalls = (page) => page.evaluate(() => window.__qmWindowCalls.slice());

describe("the shell's runtime module", () => {
  it("carries calls by full name, with one argument for Act and none otherwise", async (t) => {
    const { page, service } = await open(t, view({ State: "select" }), { shell: true, storage: { "quellmark-locale": "zh-Hans" } });
    const release = service.holdNextAct();
    await page.locator(".card").click();
    await page.locator('#app[aria-busy="true"]').waitFor();
    await page.locator(".footer-right button").click(); // stop, in Chinese
    release();
    await settled(page);
    assert.deepEqual(service.shellCalls, [
      { name: SERVICE + "Snapshot", args: [] },
      { name: SERVICE + "Act", args: [{ Action: "locale", Value: "zh-Hans" }] },
      { name: SERVICE + "Act", args: [{ Action: "select", Index: 0 }] },
      { name: SERVICE + "CancelScan", args: [] },
    ]);
    assert.equal(service.http.length, 0);
  });

  it("a rejected call shows the unknown-error dialog", async (t) => {
    const { page, service } = await open(t, view({ State: "complete" }), { shell: true });
    service.onAct = () => ({ status: 500 });
    await press(page, footer(page, "report"));
    assert.equal(await page.getByRole("dialog").locator("p").textContent(), en["error.unknown"]);
  });
});

describe("caption buttons", () => {
  const buttons = [["Minimize window", "minimise"], ["Maximize or restore window", "toggleMaximise"], ["Close window", "close"]];
  for (const [name, op] of buttons) {
    it(`"${name}" calls ${op}`, async (t) => {
      const { page, service } = await open(t, view(), { shell: true });
      await page.getByRole("button", { name }).click();
      assert.deepEqual(await windowCalls(page), [op]);
      assert.equal(service.count("Act"), 0);
    });
  }

  it("close does not close while a call runs: it says why the window stays", async (t) => {
    const { page, service } = await open(t, view({ State: "complete" }), { shell: true });
    const release = service.holdNextAct();
    await footer(page, "report").click();
    await page.locator('#app[aria-busy="true"]').waitFor();
    assert.deepEqual(await page.locator(".caption-button").evaluateAll((bs) => bs.map((b) => b.disabled)), [false, false, false]);
    await page.getByRole("button", { name: "Close window" }).click();
    assert.equal(await page.locator("dialog[open] p").textContent(), en["busy.close"]);
    assert.deepEqual(await windowCalls(page), []);
    await page.locator("dialog[open]").getByRole("button", { name: en.close }).click();
    release();
    await settled(page);
    assert.equal(await page.getByRole("button", { name: "Close window" }).isEnabled(), true);
  });

  it("a double click on the band toggles maximised, but not on its controls", async (t) => {
    const { page } = await open(t, view(), { shell: true });
    await page.locator(".app-name").dblclick();
    await page.locator("#locale").dblclick();
    const calls = (await windowCalls(page)).filter((c) => c !== "startDrag");
    assert.equal(calls.filter((c) => c === "toggleMaximise").length, 1, JSON.stringify(calls));
  });

  it("a press on the band starts a drag, a press on a control does not", async (t) => {
    const { page } = await open(t, view(), { shell: true });
    await page.locator(".build-info").click();
    await page.locator("#locale").click();
    await page.keyboard.press("Escape");
    assert.deepEqual(await windowCalls(page), ["startDrag"]);
  });

  it("on darwin there are no caption buttons and a double click does nothing", async (t) => {
    const { page } = await open(t, view({ WindowPlatform: "darwin" }), { shell: true });
    assert.equal(await page.locator(".caption-button").count(), 0);
    await page.locator(".app-name").dblclick();
    assert.equal((await windowCalls(page)).includes("toggleMaximise"), false);
  });
});
