// The page as the updater's window on Windows: it gets a secret of the run in
// its address's fragment, keeps it to itself, sends it on every call, tells
// the updater that it lives and when it goes, and closes after "close".
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { appWindow, launch } from "./lib/browser.js";
import { browserPerFile, en, footer, heading } from "./lib/open.js";
import { settled } from "./lib/page.js";
import { startServer } from "./lib/server.js";
import { view } from "./lib/views.js";

const SECRET = "0123456789abcdef".repeat(4);
const FRAGMENT = `#secret=${SECRET}`;
const START_FAILED = "Unable to start the updater. Please close and reopen it. / 无法启动更新工具，请关闭后重新打开。";

const lines = (server, line) => server.stderr().split("\n").filter((l) => l === line).length;

// Waits until the server has told `line` `count` times.
async function told(server, line, count) {
  while (lines(server, line) < count) await new Promise((resolve) => setTimeout(resolve, 50));
}

describe("against a server with a secret of the run", { timeout: 60000 }, () => {
  let browser;
  let server;
  let secret;
  before(async () => {
    browser = await launch();
    server = await startServer(["-demo", "-secret"]);
    secret = new URL(server.url).hash.replace(/^#secret=/, "");
  });
  after(async () => {
    await browser.close();
    await server.stop();
  });

  async function visit(t, url, { clock = false } = {}) {
    const page = await appWindow(browser.context);
    t.after(() => page.close());
    if (clock) await page.clock.install();
    await page.goto(url);
    await page.locator("main#main, main h1").first().waitFor();
    return page;
  }

  it("prints its address with the secret in the fragment alone", () => {
    const url = new URL(server.url);
    assert.match(secret, /^[0-9a-f]{64}$/);
    assert.equal(url.origin + "/", url.href.replace(url.hash, ""));
    assert.ok(!server.stderr().includes(secret), "the secret is on standard error");
  });

  it("drops the fragment at once and keeps the secret out of the address, history and storage", async (t) => {
    const page = await visit(t, server.url);
    assert.equal(await heading(page), en["welcome.title"]);
    const kept = await page.evaluate(() => ({
      href: window.location.href,
      hash: window.location.hash,
      state: JSON.stringify(history.state),
      entry: "navigation" in window ? /** @type {any} */ (window).navigation.currentEntry.url : "",
      local: JSON.stringify({ ...localStorage }),
      session: JSON.stringify({ ...sessionStorage }),
      cookie: document.cookie,
      title: document.title,
    }));
    assert.equal(kept.hash, "");
    assert.equal(kept.href, new URL(server.url).origin + "/");
    for (const [where, text] of Object.entries(kept)) assert.ok(!text.includes(secret), `the secret is in ${where}`);
  });

  it("sends the secret on every call instead of the preview header", async (t) => {
    const page = await appWindow(browser.context);
    t.after(() => page.close());
    const sent = [];
    page.on("request", (r) => { if (r.method() === "POST") sent.push({ path: new URL(r.url()).pathname, headers: r.headers() }); });
    await page.goto(server.url);
    await page.locator("main#main").waitFor();
    await footer(page, "welcome.begin").click();
    await settled(page);
    assert.equal(await heading(page), en["start.title"]);
    assert.ok(sent.some((s) => s.path === "/api/Act"), "no Act call was seen");
    for (const s of sent) {
      assert.equal(s.headers["x-quellmark-secret"], secret, s.path);
      assert.equal(s.headers["x-quellmark-preview"], undefined, s.path);
    }
    await footer(page, "back").click();
    await settled(page);
  });

  it("cannot start with a wrong secret, or without one", async (t) => {
    const wrong = secret.slice(0, -1) + (secret.endsWith("0") ? "1" : "0");
    for (const address of [server.url.replace(secret, wrong), server.url.replace(/#.*/, "")]) {
      const page = await visit(t, address);
      await page.getByText(START_FAILED).waitFor();
    }
  });

  it("beats every 20 seconds while it is open and says when it goes", async (t) => {
    const page = await visit(t, server.url, { clock: true });
    await page.locator("main#main").waitFor();
    const seen = lines(server, "page seen");
    const gone = lines(server, "page gone");
    await page.clock.runFor(19000);
    await page.clock.runFor(1000);
    await told(server, "page seen", seen + 1);
    await page.clock.runFor(40000);
    await told(server, "page seen", seen + 3);
    assert.equal(lines(server, "page gone"), gone);
    await page.close();
    await told(server, "page gone", gone + 1);
  });
});

describe("the page with a secret", { timeout: 60000 }, () => {
  const open = browserPerFile();
  const withSecret = { fragment: FRAGMENT };

  it("tells nothing of its life without one", async (t) => {
    const { page, service } = await open(t, view({ State: "complete" }), {
      before: (p) => p.clock.install(),
    });
    await page.clock.runFor(60000);
    await page.close();
    assert.deepEqual(service.http.filter((h) => h.method.startsWith("window/")), []);
    assert.ok(service.http.every((h) => h.headers["x-quellmark-preview"] === "1" && !h.headers["x-quellmark-secret"]));
  });

  // Its going, sent with keepalive as the page unloads, passes by the
  // test's routes: the server's count above shows it.
  it("sends its heartbeat with the secret", async (t) => {
    const { page, service } = await open(t, view({ State: "complete" }), {
      ...withSecret,
      before: (p) => p.clock.install(),
    });
    const beat = page.waitForResponse((r) => r.url().endsWith("/window/alive"));
    await page.clock.runFor(20000);
    await beat;
    const signals = service.http.filter((h) => h.method.startsWith("window/"));
    assert.deepEqual(signals.map((h) => [h.method, h.body, h.headers["x-quellmark-secret"]]), [["window/alive", "{}", SECRET]]);
  });

  // Each key as Playwright presses it; a page reloaded would have lost its
  // marker.
  const keys = [
    ["F5", true],
    ["Control+r", true],
    ["Control+Shift+R", true],
    ["Control+F5", true],
    ["r", false],
    ["Control+Alt+r", false],
  ];
  for (const [withMode, refused] of [[true, true], [false, false]]) {
    it(withMode ? "refuses the keys that reload" : "leaves the reload keys alone without a secret", async (t) => {
      const { page } = await open(t, view({ State: "complete" }), withMode ? withSecret : {});
      await page.evaluate(() => {
        const w = /** @type {any} */ (window);
        w.__qmMarker = true;
        w.__qmRefused = [];
        window.addEventListener("keydown", (e) => { w.__qmRefused.push(e.defaultPrevented); e.preventDefault(); });
      });
      for (const [key, reloads] of keys) {
        await page.keyboard.press(key);
        const refusedNow = await page.evaluate(() => /** @type {any} */ (window).__qmRefused.at(-1));
        assert.equal(refusedNow, refused && reloads, key);
      }
      assert.equal(await page.evaluate(() => /** @type {any} */ (window).__qmMarker), true);
    });
  }

  // With the secret or without, unloading the page cannot cut an action short.
  for (const withMode of [true, false]) {
    it(`asks before it is closed while an action runs${withMode ? "" : ", without a secret too"}`, async (t) => {
      const { page, service } = await open(t, view({ State: "complete" }), withMode ? withSecret : {});
      const cancelled = () => page.evaluate(() => {
        const event = new Event("beforeunload", { cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(await cancelled(), false);
      const release = service.holdNextAct();
      await footer(page, "report").click();
      await page.locator('#app[aria-busy="true"]').waitFor();
      assert.equal(await cancelled(), true);
      release();
      await settled(page);
      assert.equal(await cancelled(), false);
    });
  }

  for (const [withMode, closes] of [[true, true], [false, false]]) {
    it(closes ? "closes its window after the answer to close" : "stays open after close without a secret", async (t) => {
      const { page, service } = await open(t, view({ State: "complete" }), withMode ? withSecret : {});
      const closed = new Promise((resolve) => page.once("close", () => resolve(true)));
      await footer(page, "close").click();
      if (closes) {
        assert.equal(await closed, true);
        // Closed by its own page, not with the whole browser.
        await (await page.context().newPage()).close();
        assert.deepEqual(service.acts().map((a) => a.Action), ["close"]);
      } else {
        await settled(page);
        assert.equal(await heading(page), en["complete.title"]);
        assert.equal(page.isClosed(), false);
      }
    });
  }

  // The browser window the updater starts has a frame of its own; buttons
  // of the page beside its caption buttons would only be dead duplicates.
  for (const [withMode, count] of [[true, 0], [false, 3]]) {
    it(withMode ? "draws no caption buttons of its own" : "keeps its caption buttons without a secret", async (t) => {
      const { page } = await open(t, view({ State: "complete" }), withMode ? withSecret : {});
      assert.equal(await heading(page), en["complete.title"]);
      assert.equal(await page.locator(".window-controls .caption-button").count(), count);
    });
  }
});
