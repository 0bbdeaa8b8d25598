// Screens that agree with each other, on the real service of a demo: a
// finished update restarted, the shutter test, the restart screen after the
// simulated camera released its card, and a report with no way to be saved.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { texts, footerButtons } from "./lib/page.js";
import { startServer, post } from "./lib/server.js";
import { visitPerFile } from "./lib/open.js";
import { chooseLanguage, inLanguage } from "./lib/flow.js";
import { fits } from "./lib/fit.js";

const visit = visitPerFile();
const LANGUAGES = ["en", "zh-Hans"];

const begin = [{ Action: "begin" }, { Action: "start", Battery: true, Backup: true, PhotoTaken: true }];
const install = [{ Action: "connect" }, { Action: "select", Index: 0 }, { Action: "prepare" }];
const restarted = { Action: "camera", Confirm: true };

// The requests of a demo update up to the state named, each with the state
// the service must answer it with.
function demoRequests(until) {
  const steps = [
    ...begin.map((r) => [r]),
    [{ Action: "connect" }], [{ Action: "select", Index: 0 }], [{ Action: "fresh", Confirm: true }],
    [{ Action: "prepare" }, "camera"],
    [restarted, "reconnect"],
    ...install.map((r, i) => [r, i === 2 ? "camera" : undefined]),
    [restarted, "shutter"],
    [{ Action: "shutter", Confirm: true }, "reconnect"],
  ];
  for (let pass = 3; pass <= 5; pass++) steps.push(...install.map((r, i) => [r, i === 2 ? "camera" : undefined]), [restarted, "reconnect"]);
  steps.push([{ Action: "connect" }], [{ Action: "select", Index: 0 }, "complete"]);
  const out = [];
  for (const step of steps) {
    out.push(step);
    if (step[1] === until && out.filter((s) => s[1] === until).length === 1) break;
  }
  return out;
}

async function drive(url, until) {
  let last;
  for (const [request, want] of demoRequests(until)) {
    last = await post(url, "Act", request);
    if (want) assert.equal(last.State, want, `${request.Action}: ${last.Detail}`);
  }
  return last;
}

async function onServer(t, flags, home) {
  const server = await startServer(flags, home);
  t.after(() => server.stop());
  return server;
}

describe("on the demo", () => {
  for (const language of LANGUAGES) {
    it(`${language}: the welcome and Begin after a finished update say it is finished and offer a new update`, async (t) => {
      const first = await startServer(["-demo"]);
      assert.equal((await drive(first.url, "complete")).State, "complete");
      await post(first.url, "Act", { Action: "close" });
      const { code, signal, stderr } = await first.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, stderr);

      const again = await onServer(t, ["-demo"], first.home);
      const page = await visit(t, again.url);
      await chooseLanguage(page, language);
      const ui = inLanguage(page, language);
      assert.equal(await page.locator("main > p", { hasText: ui.table["welcome.finished"] }).count(), 1);
      await ui.click("welcome.begin");
      assert.equal(await ui.heading(), ui.table["resume.done.heading"]);
      assert.equal(await page.locator("main > p", { hasText: ui.table["resume.body"] }).count(), 0);
      assert.deepEqual(await texts(footerButtons(page)), [ui.table.back, ui.table["resume.done.new"], ui.table.close]);
      await fits(page, `${language} finished`);
      await ui.click("resume.done.new");
      assert.equal(await ui.heading(), ui.table["start.title"]);
    });

    it(`${language}: an unfinished update says where it continues`, async (t) => {
      const first = await startServer(["-demo"]);
      await drive(first.url, "shutter");
      await post(first.url, "Act", { Action: "close" });
      await first.exited;
      const again = await onServer(t, ["-demo"], first.home);
      const page = await visit(t, again.url);
      await chooseLanguage(page, language);
      const ui = inLanguage(page, language);
      assert.equal(await page.locator("main > p", { hasText: ui.table["welcome.unfinished"] }).count(), 1);
      await fits(page, `${language} welcome, unfinished`);
      await ui.click("welcome.begin");
      assert.equal(await ui.heading(), ui.table["resume.title"]);
      const where = ui.fill("resume.where", { pass: 2, total: 5, version: "V1.1.6A", step: ui.table["shutter.title"] });
      assert.equal(await page.locator("main > p", { hasText: where }).count(), 1);
      await fits(page, `${language} unfinished`);
    });

    it(`${language}: the shutter test shows the second update installed`, async (t) => {
      const server = await onServer(t, ["-demo"]);
      await drive(server.url, "shutter");
      const page = await visit(t, server.url);
      await chooseLanguage(page, language);
      const ui = inLanguage(page, language);
      assert.equal(await ui.heading(), ui.table["shutter.title"]);
      assert.equal(await ui.stepCount(), ui.fill("progress.installed", { pass: 2, total: 5 }));
      assert.equal(await page.locator(".update-step.current").count(), 0);
      await fits(page, `${language} shutter`);
    });

    it(`${language}: the restart screen tells that the card was released`, async (t) => {
      const server = await onServer(t, ["-demo"]);
      await drive(server.url, "camera");
      const page = await visit(t, server.url);
      await chooseLanguage(page, language);
      const ui = inLanguage(page, language);
      assert.equal(await ui.heading(), ui.table["camera.title"]);
      assert.equal(await page.locator("main > p.notice").first().textContent(), ui.table["camera.released"]);
      assert.equal(await ui.box("camera.step.ejected").count(), 0);
      await fits(page, `${language} camera`);
    });

    it(`${language}: saving a report with no way to save it names that cause`, async (t) => {
      const server = await onServer(t, ["-demo"]);
      const page = await visit(t, server.url);
      await chooseLanguage(page, language);
      const ui = inLanguage(page, language);
      // A refused action leads to the error screen, whose report cannot be saved here.
      await post(server.url, "Act", { Action: "select", Index: 7 });
      await page.evaluate(() => window.refresh());
      assert.equal(await ui.heading(), ui.table["error.title"]);
      await ui.click("report");
      assert.equal(await page.locator("main > p.warning").first().textContent(), ui.table["report.unavailable"]);
      await fits(page, `${language} report unavailable`);
    });
  }
});
