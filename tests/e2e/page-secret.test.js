// The page as the updater's window on Windows: it gets a one-time code in
// its address's fragment, trades it for the run's secret, keeps that to
// itself, sends it on every call, tells the updater that it lives and when
// it goes, and closes after "close".
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appWindow, launch } from "./lib/browser.js";
import { browserPerFile, en, footer, heading } from "./lib/open.js";
import { PAGE_SECRET, settled } from "./lib/page.js";
import { startServer } from "./lib/server.js";
import { view } from "./lib/views.js";

const CODE = "0123456789abcdef".repeat(4);
const FRAGMENT = `#code=${CODE}`;
const codeOf = (url) => new URL(url).hash.replace(/^#code=/, "");

// Every address of the page with a fragment in `text`.
const addressesIn = (text) => [...new Set(text.match(/http:\/\/127\.0\.0\.1:\d+\/#[a-z]+=[0-9a-f]+/g) || [])];

// The command lines of the browser's processes that use `profile`, as any
// process of the user reads them.
function commandLineOf(profile) {
  const lines = [];
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").join(" ");
    } catch {
      continue; // gone meanwhile
    }
    if (text.includes(`--user-data-dir=${profile}`)) lines.push(text);
  }
  return lines.join("\n");
}

// The profile's History file and its session files.
function profileFiles(profile) {
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/^(History|Current Session|Last Session|Session_\d+|Tabs_\d+)$/.test(entry.name)) files.push(full);
    }
  };
  walk(profile);
  return files;
}
const START_FAILED = "Unable to start the updater. Please close and reopen it. / 无法启动更新工具，请关闭后重新打开。";

const lines = (server, line) => server.stderr().split("\n").filter((l) => l === line).length;

// Waits until the server has told `line` `count` times.
async function told(server, line, count) {
  while (lines(server, line) < count) await new Promise((resolve) => setTimeout(resolve, 50));
}

describe("against a server with a secret of the run", { timeout: 60000 }, () => {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser.close(); });

  // Each test has a server of its own: its address opens one page only.
  async function fresh(t) {
    const server = await startServer(["-demo", "-secret"]);
    t.after(() => server.stop());
    return { server, code: codeOf(server.url) };
  }

  async function visit(t, url, { clock = false, context = browser.context } = {}) {
    const page = await appWindow(context);
    t.after(() => page.close());
    if (clock) await page.clock.install();
    await page.goto(url);
    await page.locator("main#main, main h1").first().waitFor();
    return page;
  }

  // The secret that the page got for its code, as the server sent it.
  function tradedSecret(page) {
    return page.waitForResponse((r) => r.url().endsWith("/window/secret"))
      .then(async (r) => { assert.equal(r.status(), 200); return (await r.json()).Secret; });
  }

  it("prints its address with a one-time code in the fragment alone", async (t) => {
    const { server, code } = await fresh(t);
    const url = new URL(server.url);
    assert.match(code, /^[0-9a-f]{64}$/);
    assert.equal(url.origin + "/", url.href.replace(url.hash, ""));
    assert.ok(!server.stderr().includes(code), "the code is on standard error");
  });

  it("drops the fragment at once and keeps the code and the secret out of the address, history and storage", async (t) => {
    const { server, code } = await fresh(t);
    const page = await appWindow(browser.context);
    t.after(() => page.close());
    const secret = tradedSecret(page);
    await page.goto(server.url);
    await page.locator("main#main").waitFor();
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
    for (const value of [code, await secret]) {
      for (const [where, text] of Object.entries(kept)) assert.ok(!text.includes(value), `${value} is in ${where}`);
    }
    assert.ok(!server.stderr().includes(await secret), "the secret is on standard error");
  });

  it("trades its code once, then sends the secret on every call instead of the preview header", async (t) => {
    const { server, code } = await fresh(t);
    const page = await appWindow(browser.context);
    t.after(() => page.close());
    const sent = [];
    page.on("request", (r) => { if (r.method() === "POST") sent.push({ path: new URL(r.url()).pathname, headers: r.headers() }); });
    const secret = tradedSecret(page);
    await page.goto(server.url);
    await page.locator("main#main").waitFor();
    await footer(page, "welcome.begin").click();
    await settled(page);
    assert.equal(await heading(page), en["start.title"]);
    assert.match(await secret, /^[0-9a-f]{64}$/);
    assert.notEqual(await secret, code);
    const [trade, ...calls] = sent;
    assert.equal(trade.path, "/window/secret");
    assert.equal(trade.headers["x-quellmark-code"], code);
    assert.equal(trade.headers["x-quellmark-secret"], undefined);
    assert.ok(calls.some((s) => s.path === "/api/Act"), "no Act call was seen");
    for (const s of calls) {
      assert.notEqual(s.path, "/window/secret", "the code was traded twice");
      assert.equal(s.headers["x-quellmark-secret"], await secret, s.path);
      assert.equal(s.headers["x-quellmark-preview"], undefined, s.path);
    }
    await footer(page, "back").click();
    await settled(page);
  });

  it("cannot start with a wrong code, without one, or with one already used", async (t) => {
    const { server, code } = await fresh(t);
    const wrong = code.slice(0, -1) + (code.endsWith("0") ? "1" : "0");
    for (const address of [server.url.replace(code, wrong), server.url.replace(/#.*/, "")]) {
      const page = await visit(t, address);
      await page.getByText(START_FAILED).waitFor();
    }
    // The right code still opens the page once, and only once.
    assert.equal(await heading(await visit(t, server.url)), en["welcome.title"]);
    const again = await visit(t, server.url);
    await again.getByText(START_FAILED).waitFor();
  });

  // The address with its fragment stays where the browser keeps it: on its
  // command line (readable by every process of the user) and in its
  // profile's History and Sessions files. Once the page has started, none
  // of it reaches the bridge.
  it("leaves an address in the browser's command line and history that cannot call the bridge", async (t) => {
    const { server } = await fresh(t);
    const opened = await launch({ extra: [`--app=${server.url}`], keep: true });
    t.after(() => fs.rmSync(opened.profile, { recursive: true, force: true }));
    let page = opened.context.pages().find((p) => p.url().startsWith(new URL(server.url).origin));
    page ??= await opened.context.waitForEvent("page", (p) => p.url().startsWith(new URL(server.url).origin));
    await page.locator("main#main").waitFor();
    assert.equal(await heading(page), en["welcome.title"]);

    const fromCommandLine = addressesIn(commandLineOf(opened.profile));
    await opened.close();
    const fromProfile = addressesIn(profileFiles(opened.profile).map((f) => fs.readFileSync(f, "latin1")).join("\n"));
    assert.ok(fromCommandLine.length > 0, "no address on the browser's command line");
    assert.ok(fromProfile.length > 0, "no address in the browser's History or Sessions files");

    for (const address of new Set([...fromCommandLine, ...fromProfile])) {
      const leaked = await visit(t, address);
      await leaked.getByText(START_FAILED).waitFor();
      const url = new URL(address);
      const value = url.hash.replace(/^#[a-z]+=/, "");
      for (const [path, headers] of [
        ["/window/secret", { "X-Quellmark-Code": value }],
        ["/api/Snapshot", { "X-Quellmark-Secret": value }],
      ]) {
        const response = await fetch(new URL(path, url), {
          method: "POST",
          headers: { "Content-Type": "application/json", Origin: url.origin, ...headers },
          body: "{}",
        });
        assert.equal(response.status, 403, `${address} on ${path}`);
      }
    }
  });

  // A reload from the page's own menu comes back without the start
  // address's code: the spare code the page kept starts it again, on the
  // same run and where it stood.
  it("keeps the session through a reload of the page", async (t) => {
    const { server } = await fresh(t);
    const page = await visit(t, server.url);
    await footer(page, "welcome.begin").click();
    await settled(page);
    assert.equal(await heading(page), en["start.title"]);
    await page.waitForFunction(() => sessionStorage.getItem("quellmark-page-code") !== null);
    const spare = await page.evaluate(() => sessionStorage.getItem("quellmark-page-code"));
    await page.reload();
    await page.locator("main#main, main h1").first().waitFor();
    assert.equal(await page.getByText(START_FAILED).count(), 0);
    assert.equal(await heading(page), en["start.title"]);
    await footer(page, "back").click();
    await settled(page);
    assert.equal(await heading(page), en["welcome.title"]);
    // The spare was used up by the reload: the tab holds a new one.
    await page.waitForFunction((used) => {
      const now = sessionStorage.getItem("quellmark-page-code");
      return now !== null && now !== used;
    }, spare);
  });

  it("beats every 20 seconds while it is open and says when it goes", async (t) => {
    const { server } = await fresh(t);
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
    assert.deepEqual(signals.map((h) => [h.method, h.body, h.headers["x-quellmark-secret"]]), [["window/alive", "{}", PAGE_SECRET]]);
    assert.deepEqual(service.trades, [CODE]);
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

  // The browser window the updater starts has a frame of its own, and so
  // has a browser's tab; buttons of the page beside its caption buttons
  // would only be dead duplicates.
  for (const withMode of [true, false]) {
    it(withMode ? "draws no caption buttons of its own" : "draws none in a tab without a secret either", async (t) => {
      const { page } = await open(t, view({ State: "complete" }), withMode ? withSecret : {});
      assert.equal(await heading(page), en["complete.title"]);
      assert.equal(await page.locator(".window-controls .caption-button").count(), 0);
    });
  }
});
