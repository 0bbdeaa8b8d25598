// The real wizard behind the page: a whole demo update clicked through as a
// user would, and an update taken up again after the server was closed.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { press, settled } from "./lib/page.js";
import { startServer, post } from "./lib/server.js";
import { en, fill, footer, box, heading, visitPerFile } from "./lib/open.js";
import { demoUpdate } from "./lib/flow.js";

const visit = visitPerFile();

const click = (page, key, vars) => press(page, footer(page, key, vars));
const stepCount = (page) => page.locator(".step-count").textContent();

async function tick(page, ...keys) {
  for (const key of keys) await box(page, key).check();
}

describe("the demo update", () => {
  it("runs from V1.1.3 to V1.2.4 through the page, in English, and saves the report", async (t) => {
    const url = process.env.QM_DEMO_URL;
    const reportFile = process.env.QM_REPORT_FILE;
    assert.ok(url && reportFile, "QM_DEMO_URL and QM_REPORT_FILE come from run.sh");
    const page = await visit(t, url);
    await demoUpdate(page, { language: "en" });

    await click(page, "report");
    assert.equal(await page.locator("main > .notice").last().textContent(), en["report.saved"]);
    const report = JSON.parse(fs.readFileSync(reportFile, "utf8"));
    assert.equal(report.State, "complete");
    assert.equal(report.Completed, 5);
    assert.equal(fs.statSync(reportFile).mode & 0o777, 0o600);

    // The server ends after answering; run.sh checks that it ended with 0.
    await click(page, "close");
    assert.equal(await heading(page), en["complete.title"]);
  });
});

describe("an interrupted update", () => {
  it("is offered again after a restart and goes on from the camera screen", async (t) => {
    const first = await startServer(["-demo"]);
    for (const request of [
      { Action: "begin" },
      { Action: "start", Battery: true, Backup: true, PhotoTaken: true },
      { Action: "connect" },
      { Action: "select", Index: 0 },
      { Action: "fresh", Confirm: true },
    ]) await post(first.url, "Act", request);
    assert.equal((await post(first.url, "Act", { Action: "prepare" })).State, "camera");
    await post(first.url, "Act", { Action: "close" });
    assert.equal((await first.exited).code, 0);

    const again = await startServer(["-demo"], first.home);
    t.after(() => again.stop());
    const page = await visit(t, again.url);
    await click(page, "welcome.begin");
    assert.equal(await heading(page), en["resume.title"]);
    assert.equal(await page.getByRole("radio").count(), 0);
    // Files of this updater are on the card: starting over is not offered.
    assert.equal(await footer(page, "new").count(), 0);
    await click(page, "resume");
    assert.equal(await heading(page), en["camera.title"]);
    assert.equal(await stepCount(page), fill("pass", { pass: 1, total: 5 }));
  });
});

describe("a lost connection", () => {
  it("tells that the updater is gone and how to go on, and keeps the screen", async (t) => {
    const server = await startServer(["-demo"]);
    const page = await visit(t, server.url);
    await click(page, "welcome.begin");
    await tick(page, "start.battery");
    await server.stop();
    await press(page, footer(page, "back"));
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.equal(await dialog.locator("h2").textContent(), en["connection.lost"]);
    assert.equal(await dialog.locator("p").textContent(), en["connection.lost.body"]);
    assert.equal(await heading(page), en["start.title"]);
    assert.equal(await box(page, "start.battery").isChecked(), true);
  });
});
