// Choices that can hurt the camera look like it, and every problem has a
// way on in words that fit it: going on without a photo's confirmation, a
// recovery that shows itself and can be left, the card list from a card
// problem, the file system, the card and the space named on the screen, and
// a step that takes long or a close while it runs. Each case is shown in
// both languages at the window's opening and smallest sizes.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, texts, footerButtons, settled } from "./lib/page.js";
import { view, card, catalogues } from "./lib/views.js";
import { browserPerFile, fill } from "./lib/open.js";
import { fits } from "./lib/fit.js";

const open = browserPerFile();
const LANGUAGES = ["en", "zh-Hans"];

const paragraphs = (page) => page.locator("main > p").evaluateAll((ps) => ps.map((p) => [p.className, p.textContent]));
const footerKey = (page, table, key, vars) =>
  page.locator(".footer-right").getByRole("button", { name: fill(key, vars, table), exact: true });
const steps = (page) => page.locator(".update-step").evaluateAll((items) => items.map((i) => [i.classList[1], i.querySelector(".step-marker").textContent]));

// Opens `fields` in every language; check(page, table, service) runs on each
// after the screen was found to fit at both sizes.
function eachLanguage(name, fields, check, options = {}) {
  for (const language of LANGUAGES) {
    it(`${language}: ${name}`, async (t) => {
      const { page, service } = await open(t, view({ ...fields, Locale: language }), { storage: { "quellmark-locale": language }, ...options });
      await fits(page, `${language} ${name}`);
      await check(page, catalogues[language], service);
    });
  }
}

const MISMATCH = {
  State: "review", Pass: 3, Completed: 2, FirstWrite: false, Mismatch: true, Expected: "V1.1.6A", Observed: "V1.1.3",
  Unconfirmed: 2, Progress: { Current: 2, Completed: 1, Total: 5, Version: "V1.1.6A" },
};
const RELEASES = { expected: "V1.1.6A", observed: "V1.1.3" };

describe("a photo that did not confirm the update", () => {
  eachLanguage("applying it again is the recommended choice; going on says what it means", MISMATCH, async (page, table, service) => {
    assert.equal(await page.locator("main h1").textContent(), fill("review.mismatch.title", RELEASES, table));
    const shown = await paragraphs(page);
    assert.deepEqual(shown.slice(-3), [
      ["warning", fill("photo.mismatch", RELEASES, table)],
      ["", fill("review.mismatch.redo", RELEASES, table)],
      ["muted", fill("review.mismatch.continue", { ...RELEASES, next: "V1.2.0" }, table)],
    ]);
    assert.deepEqual(await texts(footerButtons(page)), [table.back, table.continue, table.redo]);
    assert.equal(await footerKey(page, table, "redo").getAttribute("class"), "primary");
    assert.equal(await footerKey(page, table, "continue").getAttribute("class"), null);
    // The update in question is marked as not confirmed, not as current.
    assert.deepEqual(await steps(page), [["done", ""], ["unconfirmed", "!"], ["next", "3"], ["next", "4"], ["next", "5"]]);
    assert.equal(await page.locator(".update-step").nth(1).getAttribute("aria-label"),
      fill("progress.step", { pass: 2, total: 5, status: table["progress.unconfirmed"] }, table));
    await press(page, footerKey(page, table, "redo"));
    assert.deepEqual(service.acts(), [{ Action: "redo" }]);
  });

  eachLanguage("after going on, the review warns until Install", {
    ...MISMATCH, Mismatch: false, Accepted: true, Progress: { Current: 3, Completed: 2, Total: 5, Version: "V1.2.0" },
  }, async (page, table) => {
    assert.equal(await page.locator("main h1").textContent(), fill("review.version", { version: "V1.2.0" }, table));
    const shown = await paragraphs(page);
    assert.ok(shown.some(([cls, text]) => cls === "warning" && text === fill("review.accepted", { ...RELEASES, version: "V1.2.0" }, table)), JSON.stringify(shown));
    assert.equal(shown.some(([, text]) => text === fill("photo.observed", { version: "V1.1.3" }, table)), false);
    assert.deepEqual(await steps(page), [["done", ""], ["unconfirmed", "!"], ["current", "3"], ["next", "4"], ["next", "5"]]);
    assert.equal(await footerKey(page, table, "prepare.version", { version: "V1.2.0" }).getAttribute("class"), "primary");
  });
});

describe("advanced recovery", () => {
  const RECOVERING = {
    Recovery: true, CanRecover: false, CanLeaveRecovery: true, Photo: { ...view().Photo, Software: "V1.2.1D" },
  };
  eachLanguage("shows itself on the review, with the way out of it", { ...RECOVERING, State: "review" }, async (page, table, service) => {
    assert.equal(await page.locator("main .route span").textContent(), table["recovery.mark"]);
    assert.equal(await page.locator("main").getByRole("button", { name: table.advanced }).count(), 0);
    await press(page, page.locator("main .route").getByRole("button", { name: table["recovery.leave"], exact: true }));
    assert.deepEqual(service.acts(), [{ Action: "recovery-leave" }]);
  });

  for (const state of ["prepared", "camera", "reconnect", "error"]) {
    eachLanguage(`shows itself on "${state}", where it can no longer be left`, {
      ...RECOVERING, CanLeaveRecovery: false, FirstWrite: false, State: state, Error: state === "error" ? "copy" : "",
    }, async (page, table) => {
      assert.equal(await page.locator("main .route span").textContent(), table["recovery.mark"]);
      assert.equal(await page.locator("main .route button").count(), 0);
    });
  }

  eachLanguage("is not offered for a photo of another camera", {
    State: "review", CanRecover: false, Checked: false, Notice: "photo.ineligible",
    Photo: { ...view().Photo, Make: "Canon", Model: "EOS" },
  }, async (page, table) => {
    assert.equal(await page.locator("main").getByRole("button", { name: table.advanced }).count(), 0);
    assert.equal(await page.locator("main .route").count(), 0);
  });
});

describe("a photo of another camera", () => {
  eachLanguage("says why first and offers only the way back to the card list", {
    State: "review", CanRecover: false, Checked: false, Notice: "photo.ineligible",
    Photo: { ...view().Photo, Make: "Canon", Model: "EOS" },
  }, async (page, table, service) => {
    const shown = await paragraphs(page);
    assert.deepEqual(shown[0], ["warning", table["photo.ineligible"]]);
    assert.equal(shown.filter(([, text]) => text === table["photo.ineligible"]).length, 1);
    assert.equal(await page.getByLabel(table["photo.fresh"], { exact: true }).count(), 0);
    assert.deepEqual(await texts(footerButtons(page)), [table.back]);
    assert.equal(await footerKey(page, table, "back").getAttribute("class"), "primary");
    await page.keyboard.press("Escape");
    await settled(page);
    assert.deepEqual(service.acts(), [{ Action: "back" }]);
  });
});

const ERROR = { State: "error", FirstWrite: true, Checked: false };
// A card problem: the way back to the card list, with Escape.
describe("a card problem", () => {
  eachLanguage("leads back to the card list, also with Escape", {
    ...ERROR, Error: "conflict", Detail: "conflict: FW_K7Q2.bin", FailedAction: "select", RetryState: "review", CardsBack: true,
  }, async (page, table, service) => {
    assert.equal(await page.locator("main h1").textContent(), table["problem.card.title"]);
    assert.deepEqual(await paragraphs(page), [["warning", table["error.conflict"]], ["", table["problem.card.closing"]]]);
    assert.deepEqual(await texts(footerButtons(page)), [table.report, table["problem.cards"], table.retry]);
    await page.keyboard.press("Escape");
    await settled(page);
    await press(page, footerKey(page, table, "problem.cards"));
    assert.deepEqual(service.acts(), [{ Action: "back" }, { Action: "back" }]);
  });

  eachLanguage("a card of another file system is named, with what to do", {
    ...ERROR, Error: "filesystem", Detail: "filesystem: exFAT", FailedAction: "select", RetryState: "review", CardsBack: true,
  }, async (page, table) => {
    assert.deepEqual((await paragraphs(page))[0], ["warning", fill("problem.filesystem", { fs: "exFAT" }, table)]);
  });

  eachLanguage("a card too full shows the space needed and free", {
    ...ERROR, Error: "space", Detail: "space: available=1048576 required=3407872", FailedAction: "retry", RetryState: "review", CardsBack: true,
  }, async (page, table) => {
    assert.deepEqual((await paragraphs(page)).slice(0, 2), [
      ["warning", table["error.space"]],
      ["", fill("space.needed", { required: "3.25 MiB", free: "1.00 MiB" }, table)],
    ]);
  });

  eachLanguage("another card names the card of the update", {
    ...ERROR, FirstWrite: false, Error: "target", Detail: "target: different card", FailedAction: "select", RetryState: "reconnect",
    CardsBack: true, BoundTarget: card(1, { Label: "KV270", Capacity: 32000000000 }),
  }, async (page, table) => {
    assert.equal(await page.locator("main h1").textContent(), table["problem.target.title"]);
    assert.deepEqual(await paragraphs(page), [
      ["warning", fill("problem.target.named", { card: "KV270 · 29.80 GiB" }, table)],
      ["", table["problem.target.closing"]],
    ]);
  });

  eachLanguage("another card, the update's card unseen in this run", {
    ...ERROR, FirstWrite: false, Error: "target", Detail: "target: different card", FailedAction: "select", RetryState: "reconnect", CardsBack: true,
  }, async (page, table) => {
    assert.deepEqual((await paragraphs(page))[0], ["warning", table["problem.target.unnamed"]]);
  });
});

describe("other problems say what they are", () => {
  const cases = [
    ["a preparation", { Error: "copy", Detail: "copy: write FW_K7Q2.bin", FailedAction: "prepare", RetryState: "select" }, "error.title", "error.warning"],
    ["a removal after a verified preparation", { FirstWrite: false, Error: "eject", Detail: "eject: selected card is still mounted", FailedAction: "manual-eject", RetryState: "prepared" }, "problem.removal.title", "problem.removal.closing"],
    ["a report not saved after the update", { FirstWrite: false, Error: "access", Detail: "access: open r.json: denied", FailedAction: "report", RetryState: "complete" }, "problem.report.title", "problem.report.closing"],
  ];
  for (const [name, fields, title, closing] of cases) {
    eachLanguage(name, { ...ERROR, ...fields }, async (page, table) => {
      assert.equal(await page.locator("main h1").textContent(), table[title]);
      assert.deepEqual((await paragraphs(page)).at(-1), ["", table[closing]]);
      assert.equal(await page.getByRole("button", { name: table["problem.cards"] }).count(), 0);
      await page.keyboard.press("Escape");
      assert.equal(await page.locator("main h1").textContent(), table[title]);
    });
  }
});

describe("a step that runs long", () => {
  const SLOW_AFTER_MS = 15000;
  const cases = [
    ["a preparation", { State: "review", Pass: 3, FirstWrite: false }, ["prepare.version", { version: "V1.2.0" }], "slow.card"],
    ["a card list", { State: "select", Targets: [] }, ["refresh", {}], "slow.list"],
  ];
  for (const [name, fields, [control, vars], key] of cases) {
    for (const language of LANGUAGES) {
      it(`${language}: ${name} says after a while what may be wrong and what to do`, async (t) => {
        const { page, service } = await open(t, view({ ...fields, Locale: language }), {
          storage: { "quellmark-locale": language }, before: (p) => p.clock.install(),
        });
        const table = catalogues[language];
        const release = service.holdNextAct();
        await footerKey(page, table, control, vars).click();
        await page.clock.runFor(SLOW_AFTER_MS - 1000);
        assert.equal(await page.locator("main .slow").count(), 0);
        await page.clock.runFor(2000);
        assert.deepEqual(await paragraphs(page).then((ps) => ps.filter(([cls]) => cls.includes("slow"))), [["warning slow", table[key]]]);
        await fits(page, `${language} ${name} slow`);
        release();
        await settled(page);
        assert.equal(await page.locator("main .slow").count(), 0);
      });
    }
  }
});

describe("a close while a step runs", () => {
  for (const language of LANGUAGES) {
    it(`${language}: says why the window stays`, async (t) => {
      const { page, service } = await open(t, view({ State: "review", Pass: 3, FirstWrite: false, Locale: language }), {
        storage: { "quellmark-locale": language }, shell: true,
      });
      const table = catalogues[language];
      const release = service.holdNextAct();
      await footerKey(page, table, "prepare.version", { version: "V1.2.0" }).click();
      const close = page.locator(".caption-button.close");
      assert.equal(await close.isDisabled(), false);
      await close.click();
      const dialog = page.locator("dialog[open]");
      assert.equal(await dialog.locator("h2").textContent(), table["busy.close.title"]);
      assert.equal(await dialog.locator("p").textContent(), table["busy.close"]);
      assert.deepEqual(await page.evaluate(() => window.__qmWindowCalls), []);
      // The window's own guard asks the page for the same words.
      await dialog.getByRole("button", { name: table.close }).click();
      await page.evaluate(() => window.closeRefused());
      assert.equal(await page.locator("dialog[open] p").textContent(), table["busy.close"]);
      await page.locator("dialog[open]").getByRole("button", { name: table.close }).click();
      release();
      await settled(page);
      await close.click();
      assert.deepEqual(await page.evaluate(() => window.__qmWindowCalls), ["close"]);
    });
  }
});
