// Buttons that wait for the user's confirmations, and preview mode, where
// the footer's own buttons stay off.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, footerButtons } from "./lib/page.js";
import { view, cards } from "./lib/views.js";
import { browserPerFile, en, footer, inContent, box, heading } from "./lib/open.js";

const open = browserPerFile();

describe("consent gating", () => {
  // [screen, view fields, boxes the button needs, the gated button]
  const gates = [
    ["start", { State: "start" }, ["start.battery", "start.backup", "start.photoTaken"], (p) => footer(p, "next")],
    ["prepared", { State: "prepared" }, ["eject.check"], (p) => footer(p, "eject.manual")],
    ["camera", { State: "camera" }, ["camera.step.ejected", "camera.step.cable", "camera.step.power", "camera.confirm"], (p) => footer(p, "next")],
    ["shutter", { State: "shutter", Pass: 2 }, ["shutter.yes"], (p) => footer(p, "next")],
    ["recovery, photo confirmed", { State: "recovery", Fresh: true }, ["start.battery", "start.backup", "recovery.confirm"], (p) => footer(p, "recovery.begin")],
    ["recovery, photo not confirmed", { State: "recovery", Fresh: false }, ["start.battery", "start.backup", "recovery.confirm", "start.photoTaken"], (p) => footer(p, "recovery.begin")],
    ["recovery after the start screen", { State: "recovery", Fresh: true, StartConfirmed: true }, ["recovery.confirm"], (p) => footer(p, "recovery.begin")],
    ["review, first write", { State: "review" }, ["photo.fresh"], (p) => footer(p, "prepare.version", { version: "V1.1.6A" })],
  ];
  for (const [screen, fields, boxes, gated] of gates) {
    it(`${screen}: enabled exactly while every box is ticked, without a call`, async (t) => {
      const { page, service } = await open(t, view(fields));
      const button = gated(page);
      assert.equal(await button.isDisabled(), true);
      for (const [i, key] of boxes.entries()) {
        assert.equal(await button.isDisabled(), true, `before ${key}`);
        await box(page, key).check();
        assert.equal(await button.isEnabled(), i === boxes.length - 1, `after ${key}`);
      }
      for (const key of boxes) {
        await box(page, key).uncheck();
        assert.equal(await button.isDisabled(), true, `without ${key}`);
        await box(page, key).check();
        assert.equal(await button.isEnabled(), true, `with ${key} again`);
      }
      assert.equal(service.count("Act"), 0);
    });
  }

  it("recovery asks for battery and backup only when the start screen did not in this run", async (t) => {
    const { page, service } = await open(t, view({ State: "recovery", Fresh: true, StartConfirmed: true }));
    assert.equal(await box(page, "start.battery").count(), 0);
    assert.equal(await box(page, "start.backup").count(), 0);
    await box(page, "recovery.confirm").check();
    await press(page, footer(page, "recovery.begin"));
    assert.deepEqual(service.acts(), [{ Action: "recovery", Confirm: true, Battery: false, Backup: false, PhotoTaken: false }]);
  });

  it("recovery shows the new-photo box only when the photo is not confirmed", async (t) => {
    const { page } = await open(t, view({ State: "recovery", Fresh: true }));
    assert.equal(await box(page, "start.photoTaken").count(), 0);
    const { page: other } = await open(t, view({ State: "recovery", Fresh: false }));
    assert.equal(await box(other, "start.photoTaken").count(), 1);
  });
});

describe("installing from the review screen", () => {
  const install = (page, version = "V1.1.6A") => footer(page, "prepare.version", { version });

  // The first write needs the fresh-photo box, a passed card check and no
  // inspection mode; later passes need only the card check.
  const cases = [
    [{ Checked: true, Inspect: false }, true],
    [{ Checked: false, Inspect: false }, false],
    [{ Checked: true, Inspect: true }, false],
  ];
  for (const [fields, enabled] of cases) {
    it(`first write with ${JSON.stringify(fields)} is ${enabled ? "enabled" : "held"} once the box is ticked`, async (t) => {
      const { page } = await open(t, view({ State: "review", ...fields }));
      await box(page, "photo.fresh").check();
      assert.equal(await install(page).isEnabled(), enabled);
      await box(page, "photo.fresh").uncheck();
      assert.equal(await install(page).isDisabled(), true);
    });
    it(`a later pass with ${JSON.stringify(fields)} is ${enabled ? "enabled" : "disabled"}`, async (t) => {
      const { page } = await open(t, view({ State: "review", Pass: 4, FirstWrite: false, ...fields }));
      assert.equal(await box(page, "photo.fresh").count(), 0);
      assert.equal(await install(page, "V1.2.1D").isEnabled(), enabled);
    });
  }

  it("the first write confirms the photo, then prepares", async (t) => {
    const { page, service } = await open(t, view({ State: "review" }));
    await box(page, "photo.fresh").check();
    await press(page, install(page));
    assert.deepEqual(service.acts(), [{ Action: "fresh", Confirm: true }, { Action: "prepare" }]);
  });

  it("does not prepare when the confirmation ends on another screen", async (t) => {
    const { page, service } = await open(t, view({ State: "review" }));
    service.onAct = () => view({ State: "error", Error: "state" });
    await box(page, "photo.fresh").check();
    await press(page, install(page));
    assert.deepEqual(service.acts(), [{ Action: "fresh", Confirm: true }]);
    assert.equal(await heading(page), en["error.title"]);
  });

  it("does not prepare when the confirmation call fails", async (t) => {
    const { page, service } = await open(t, view({ State: "review" }));
    service.onAct = () => ({ status: 502 });
    await box(page, "photo.fresh").check();
    await press(page, install(page));
    assert.deepEqual(service.acts(), [{ Action: "fresh", Confirm: true }]);
    await page.getByRole("dialog").waitFor();
  });
});

describe("preview mode", () => {
  const screens = [
    ["welcome", {}], ["start", {}], ["select", { Targets: cards(4) }], ["review", {}], ["prepared", {}],
    ["camera", {}], ["reconnect", { Pass: 2 }], ["shutter", { Pass: 2 }], ["complete", {}], ["guide", {}],
    ["resume", { CanReset: true }], ["error", { Error: "space" }], ["current", {}], ["recovery", {}],
  ];
  for (const [state, fields] of screens) {
    it(`${state}: the footer's right side is off, the rest stays usable`, async (t) => {
      const { page } = await open(t, view({ State: state, Readonly: true, ...fields }));
      const right = await footerButtons(page).evaluateAll((bs) => bs.map((b) => b.disabled));
      assert.ok(right.length > 0 && right.every(Boolean), JSON.stringify(right));
      assert.equal(await page.locator(".footer > button").isEnabled(), true);
      assert.equal(await page.locator("#locale").isEnabled(), true);
      const inMain = await page.locator("main button").evaluateAll((bs) =>
        bs.filter((b) => !["previous"].includes(b.dataset.focus)).map((b) => [b.dataset.focus, b.disabled]));
      assert.ok(inMain.every(([, disabled]) => !disabled), JSON.stringify(inMain));
    });
  }

  // The screenshot set: the screens as a user sees them, for pictures.
  for (const [state, fields] of [["welcome", {}], ["select", { Targets: cards(4) }], ["complete", {}]]) {
    it(`${state} in the screenshot set: the footer's buttons are live and no preview mark`, async (t) => {
      const { page } = await open(t, view({ State: state, Readonly: true, Showcase: true, ...fields }));
      const right = await footerButtons(page).evaluateAll((bs) => bs.map((b) => b.disabled));
      assert.ok(right.length > 0 && right.every((d) => !d), JSON.stringify(right));
      assert.equal(await page.locator("main p.mode").count(), 0);
    });
  }

  it("ticking every box does not enable a gated footer button", async (t) => {
    const { page } = await open(t, view({ State: "start", Readonly: true }));
    for (const key of ["start.battery", "start.backup", "start.photoTaken"]) await box(page, key).check();
    assert.equal(await footer(page, "next").isDisabled(), true);
  });

  it("cards, details, advanced and the pager still work", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Readonly: true, Targets: cards(4) }));
    await inContent(page, "more.cards").click();
    assert.equal(await page.locator(".card").count(), 1);
    service.onAct = () => view({ State: "error", Error: "state", Readonly: true, Detail: "state: read-only preview" });
    await press(page, page.locator(".card"));
    assert.deepEqual(service.acts(), [{ Action: "select", Index: 3 }]);
    assert.equal(await page.locator("main .warning").textContent(), en["error.state"]);
    await inContent(page, "details").click();
    assert.equal(await page.getByRole("dialog").locator("pre").textContent(), "state: read-only preview");
  });

  it("the help button and the language still work", async (t) => {
    const { page, service } = await open(t, view({ State: "camera", Readonly: true }));
    service.onAct = (r) => (r.Action === "help" ? view({ State: "guide", Readonly: true }) : undefined);
    await press(page, page.locator(".footer > button"));
    assert.equal(await heading(page), en["help.3.title"]);
    assert.equal(await footerButtons(page).first().isDisabled(), true);
  });
});
