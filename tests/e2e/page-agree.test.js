// Screens that agree with each other: what one screen says is never denied
// by the next, a step says why it is there, and a problem never looks like
// a success. Each case is shown in both languages at the window's opening
// and smallest sizes, where it must fit without scrolling.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, texts, footerButtons } from "./lib/page.js";
import { view, catalogues } from "./lib/views.js";
import { browserPerFile, fill } from "./lib/open.js";
import { fits } from "./lib/fit.js";

const open = browserPerFile();
const LANGUAGES = ["en", "zh-Hans"];

const paragraphs = (page) => page.locator("main > p:not(.mode)").evaluateAll((ps) => ps.map((p) => [p.className, p.textContent]));
const footerKey = (page, table, key, vars) =>
  page.locator(".footer-right").getByRole("button", { name: fill(key, vars, table), exact: true });
const colour = (locator) => locator.evaluate((el) => getComputedStyle(el).color);

// Opens `fields` in every language; check(page, table, service) runs on each
// after the screen was found to fit at both sizes.
function eachLanguage(name, fields, check) {
  for (const language of LANGUAGES) {
    it(`${language}: ${name}`, async (t) => {
      const { page, service } = await open(t, view({ ...fields, Locale: language }), { storage: { "quellmark-locale": language } });
      await fits(page, `${language} ${name}`);
      await check(page, catalogues[language], service);
    });
  }
}

const FINISHED = { Current: 5, Completed: 5, Total: 5, Version: "V1.2.4" };

describe("a recorded update, finished or not", () => {
  // Headed as finished, not as "up to date": a new update's card check says
  // that of the camera, and two such screens in a row read as a loop.
  eachLanguage("a finished one says so, offers a new update and closes by default", {
    State: "resume", ResumeState: "complete", CanReset: true, Pass: 5, Completed: 5, Progress: FINISHED,
  }, async (page, table, service) => {
    assert.equal(await page.locator("main h1").textContent(), table["resume.done.heading"]);
    assert.notEqual(table["resume.done.heading"], table["current.title"]);
    assert.deepEqual(await paragraphs(page), [["", fill("resume.done.body", { version: "V1.2.4" }, table)]]);
    assert.equal(await page.locator("main", { hasText: table["resume.body"] }).count(), 0);
    assert.deepEqual(await texts(footerButtons(page)), [table.back, table["resume.done.new"], table.close]);
    assert.equal(await footerKey(page, table, "close").getAttribute("class"), "primary");
    assert.equal(await footerKey(page, table, "resume.done.new").getAttribute("class"), null);
    await press(page, footerKey(page, table, "resume.done.new"));
    assert.deepEqual(service.acts(), [{ Action: "new" }]);
  });

  const welcomes = [["complete", "welcome.finished"], ["reconnect", "welcome.unfinished"], ["preparing", "welcome.unfinished"]];
  for (const [recorded, key] of welcomes) {
    eachLanguage(`the welcome screen names a journal left in "${recorded}" before Begin`, {
      State: "welcome", Resumed: true, ResumeState: recorded,
    }, async (page, table) => {
      assert.equal(await page.locator("main > p.info").textContent(), table[key]);
    });
  }
  eachLanguage("the welcome screen of a first start says nothing of a journal", { State: "welcome", ResumeState: "start" }, async (page, table) => {
    assert.equal(await page.locator("main", { hasText: table["welcome.unfinished"] }).count(), 0);
    assert.equal(await page.locator("main > p.info").count(), 0);
  });

  const unfinished = [
    ["reconnect", 3, "reconnect.title"],
    ["camera", 1, "camera.title"],
    ["prepared", 2, "eject.title"],
    ["review", 4, "select.title"],
  ];
  for (const [recorded, pass, step] of unfinished) {
    eachLanguage(`one left in "${recorded}" says where it continues`, {
      State: "resume", ResumeState: recorded, Pass: pass,
    }, async (page, table) => {
      assert.equal(await page.locator("main h1").textContent(), table["resume.title"]);
      const where = fill("resume.where", { pass, total: 5, version: { 1: "V1.1.6A", 2: "V1.1.6A", 3: "V1.2.0", 4: "V1.2.1D" }[pass], step: table[step] }, table);
      assert.deepEqual((await paragraphs(page)).slice(0, 2), [["", table["resume.body"]], ["", where]]);
      assert.equal(await footerKey(page, table, "resume").count(), 1);
    });
  }
});

describe("the review after the first update", () => {
  eachLanguage("the first photo is the one the update started from; the card's line is the card's", {
    State: "review", Pass: 3, FirstWrite: false, Observed: "V1.1.6A",
  }, async (page, table) => {
    assert.deepEqual(await paragraphs(page), [
      ["", fill("photo.started", { model: "KV270", version: "V1.1.3" }, table)],
      ["notice", fill("photo.observed", { version: "V1.1.6A" }, table)],
      ["", fill("card.line", { label: "CARD1", free: "1.12 GiB" }, table)],
      ["notice", table["status.checked"]],
    ]);
  });

  eachLanguage("the second install of V1.1.6A says why it comes again", {
    State: "review", Pass: 2, FirstWrite: false,
  }, async (page, table) => {
    assert.equal(await page.locator("main h1").textContent(), fill("review.version", { version: "V1.1.6A" }, table));
    assert.deepEqual((await paragraphs(page))[0], ["", table["review.second"]]);
  });

  eachLanguage("other installs do not", { State: "review", Pass: 3, FirstWrite: false }, async (page, table) => {
    assert.equal(await page.locator("main > p", { hasText: table["review.second"] }).count(), 0);
  });
});

describe("the shutter test", () => {
  eachLanguage("shows the second update installed, not in progress", {
    State: "shutter", Pass: 2, Completed: 2,
  }, async (page, table) => {
    assert.equal(await page.locator(".step-count").textContent(), fill("progress.installed", { pass: 2, total: 5 }, table));
    assert.deepEqual(await page.locator(".update-step").evaluateAll((items) => items.map((i) => i.classList[1])),
      ["done", "done", "next", "next", "next"]);
  });
});

describe("the restart screen after the updater released the card", () => {
  // The user's own release was confirmed a screen before and checked by the
  // updater: it is told as well, in words of its own.
  const releases = [["ejected-simulated", "camera.released"], ["ejected-os", "camera.released"], ["ejected-user", "camera.released.user"]];
  for (const [ejected, told] of releases) {
    eachLanguage(`${ejected}: the release is told, not asked`, { State: "camera", Pass: 3, Ejected: ejected }, async (page, table) => {
      assert.deepEqual((await paragraphs(page))[0], ["notice", table[told]]);
      assert.equal(await page.getByLabel(table["camera.step.ejected"], { exact: true }).count(), 0);
      const next = footerKey(page, table, "next");
      for (const key of ["camera.step.cable", "camera.step.power"]) await page.getByLabel(table[key], { exact: true }).check();
      assert.equal(await next.isDisabled(), true);
      await page.getByLabel(table["camera.confirm"], { exact: true }).check();
      assert.equal(await next.isDisabled(), false);
    });
  }
  eachLanguage("a release not seen in this run is still confirmed", { State: "camera", Pass: 3, Ejected: "" }, async (page, table) => {
    assert.equal(await page.locator("main > p", { hasText: table["camera.released"] }).count(), 0);
    for (const key of ["camera.step.cable", "camera.step.power", "camera.confirm"]) await page.getByLabel(table[key], { exact: true }).check();
    assert.equal(await footerKey(page, table, "next").isDisabled(), true);
    await page.getByLabel(table["camera.step.ejected"], { exact: true }).check();
    assert.equal(await footerKey(page, table, "next").isDisabled(), false);
  });
});

describe("notices", () => {
  const problems = [
    ["photo.ineligible", { State: "review", Checked: false }],
    ["photo.empty", { State: "select" }],
    ["photo.nonew", { State: "select" }],
    ["photo.stopped", { State: "select" }],
    ["eject.failed", { State: "prepared", Error: "manual_eject" }],
  ];
  for (const [key, fields] of problems) {
    eachLanguage(`${key} is shown as a warning`, { ...fields, Notice: key }, async (page, table) => {
      const shown = page.locator("main > p", { hasText: table[key] });
      assert.equal(await shown.getAttribute("class"), "warning");
      assert.equal(await colour(shown), "rgb(124, 40, 31)");
    });
  }
  // Photos of several releases are the ordinary case of a camera in use:
  // told in the text's own colour, neither as a problem nor as done.
  eachLanguage("photo.ambiguous is shown as neutral", { State: "review", Notice: "photo.ambiguous" }, async (page, table) => {
    const shown = page.locator("main > p", { hasText: table["photo.ambiguous"] });
    assert.equal(await shown.getAttribute("class"), "info");
    assert.equal(await colour(shown), "rgb(35, 36, 35)");
  });
  // The guide speaks of the update in general: the last step's notice stays
  // with that step's screen.
  eachLanguage("no notice under the guide", { State: "guide", Notice: "report.saved" }, async (page, table) => {
    assert.equal(await page.locator("main", { hasText: table["report.saved"] }).count(), 0);
  });
  eachLanguage("report.saved is shown as done", { State: "complete", Notice: "report.saved" }, async (page, table) => {
    const shown = page.locator("main > p", { hasText: table["report.saved"] });
    assert.equal(await shown.getAttribute("class"), "notice");
    assert.equal(await colour(shown), "rgb(40, 93, 53)");
  });
});

describe("the error screen", () => {
  eachLanguage("too little space: the details tell what is needed and what is free", {
    State: "error", Error: "space", Detail: "space: available=1200000000 required=1610612736",
  }, async (page, table) => {
    await page.locator("main").getByRole("button", { name: table.details, exact: true }).click();
    const body = await page.getByRole("dialog").locator("pre").textContent();
    assert.equal(body, fill("space.needed", { required: "1.50 GiB", free: "1.12 GiB" }, table) +
      "\n\nspace: available=1200000000 required=1610612736");
  });

  eachLanguage("a report that has no way to be saved names that cause", {
    State: "error", Error: "access", Detail: "access: report dialog unavailable",
  }, async (page, table) => {
    assert.deepEqual((await paragraphs(page))[0], ["warning", table["report.unavailable"]]);
  });

  eachLanguage("another access fault keeps its own text", {
    State: "error", Error: "access", Detail: "access: disk full",
  }, async (page, table) => {
    assert.deepEqual((await paragraphs(page))[0], ["warning", table["error.access"]]);
  });
});
