// What each control sends, one call at a time, and what the page does while
// a call runs or when it fails.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, settled, footerButtons, showServiceView, FakeService } from "./lib/page.js";
import { view, photo, card } from "./lib/views.js";
import { browserPerFile, en, footer, inContent, box } from "./lib/open.js";

const open = browserPerFile();

describe("requests of every screen", () => {
  // [what, view fields, boxes to tick, control, request sent]
  const cases = [
    ["welcome begins", { State: "welcome" }, [], (p) => footer(p, "welcome.begin"), { Action: "begin" }],
    ["start goes back", { State: "start" }, [], (p) => footer(p, "back"), { Action: "back" }],
    ["start sends its three confirmations", { State: "start" }, ["start.battery", "start.backup", "start.photoTaken"],
      (p) => footer(p, "next"), { Action: "start", Battery: true, Backup: true, PhotoTaken: true }],
    ["select goes back", { State: "select" }, [], (p) => footer(p, "back"), { Action: "back" }],
    ["select refreshes", { State: "select" }, [], (p) => footer(p, "refresh"), { Action: "connect" }],
    ["select connects the simulated camera in demo", { State: "select", Demo: true, Targets: [] }, [], (p) => footer(p, "demo.connect"), { Action: "connect" }],
    ["reconnect refreshes", { State: "reconnect", Pass: 2, Completed: 1 }, [], (p) => footer(p, "refresh"), { Action: "connect" }],
    ["a card is selected by its index", { State: "select" }, [], (p) => p.locator(".card").first(), { Action: "select", Index: 0 }],
    ["review goes back", { State: "review" }, [], (p) => footer(p, "back"), { Action: "back" }],
    ["review prepares a later pass", { State: "review", Pass: 3, FirstWrite: false }, [],
      (p) => footer(p, "prepare.version", { version: "V1.2.0" }), { Action: "prepare" }],
    ["review redoes after a mismatch", { State: "review", Mismatch: true, FirstWrite: false }, [], (p) => footer(p, "redo"), { Action: "redo" }],
    ["review continues after a mismatch", { State: "review", Mismatch: true, FirstWrite: false }, [], (p) => footer(p, "continue"), { Action: "continue" }],
    ["review opens recovery", { State: "review" }, [], (p) => inContent(p, "advanced"), { Action: "recovery-open" }],
    ["prepared retries the release", { State: "prepared" }, [], (p) => footer(p, "eject.retry"), { Action: "eject" }],
    ["prepared confirms a manual release", { State: "prepared", ManualEject: true }, ["eject.check"],
      (p) => footer(p, "eject.manual"), { Action: "manual-eject", Confirm: true }],
    ["camera confirms the restart", { State: "camera" },
      ["camera.step.ejected", "camera.step.cable", "camera.step.power", "camera.confirm"],
      (p) => footer(p, "next"), { Action: "camera", Confirm: true }],
    ["shutter confirms the flash", { State: "shutter", Pass: 2 }, ["shutter.yes"], (p) => footer(p, "next"), { Action: "shutter", Confirm: true }],
    ["complete saves the report", { State: "complete" }, [], (p) => footer(p, "report"), { Action: "report" }],
    ["complete closes", { State: "complete" }, [], (p) => footer(p, "close"), { Action: "close" }],
    ["current reinstalls", { State: "current" }, [], (p) => footer(p, "current.reinstall"), { Action: "reinstall" }],
    ["current closes", { State: "current" }, [], (p) => footer(p, "close"), { Action: "close" }],
    ["current opens recovery", { State: "current" }, [], (p) => inContent(p, "advanced"), { Action: "recovery-open" }],
    ["recovery goes back", { State: "recovery" }, [], (p) => footer(p, "back"), { Action: "recovery-cancel" }],
    ["recovery with the photo confirmed", { State: "recovery", Fresh: true },
      ["start.battery", "start.backup", "recovery.confirm"],
      (p) => footer(p, "recovery.begin"), { Action: "recovery", Confirm: true, Battery: true, Backup: true, PhotoTaken: false }],
    ["recovery asking for a new photo", { State: "recovery", Fresh: false },
      ["start.battery", "start.backup", "recovery.confirm", "start.photoTaken"],
      (p) => footer(p, "recovery.begin"), { Action: "recovery", Confirm: true, Battery: true, Backup: true, PhotoTaken: true }],
    ["resume goes back", { State: "resume" }, [], (p) => footer(p, "back"), { Action: "back" }],
    ["resume starts over", { State: "resume", CanReset: true }, [], (p) => footer(p, "new"), { Action: "new" }],
    ["error saves the report", { State: "error", Error: "space" }, [], (p) => footer(p, "report"), { Action: "report" }],
    ["error retries", { State: "error", Error: "space" }, [], (p) => footer(p, "retry"), { Action: "retry" }],
    ["help opens the guide", { State: "camera" }, [], (p) => p.locator(".footer > button"), { Action: "help" }],
    ["the guide returns", { State: "guide" }, [], (p) => p.locator(".footer > button"), { Action: "return" }],
  ];
  for (const [what, fields, boxes, control, request] of cases) {
    it(what, async (t) => {
      const { page, service } = await open(t, view(fields));
      for (const key of boxes) await box(page, key).check();
      await press(page, control(page));
      assert.deepEqual(service.acts(), [request]);
    });
  }

  it("the help button reads help, and on the guide its way back", async (t) => {
    const { page } = await open(t, view({ State: "camera" }));
    assert.equal(await page.locator(".footer > button").textContent(), en.help);
    const { page: guide } = await open(t, view({ State: "guide" }));
    assert.equal(await guide.locator(".footer > button").textContent(), en["help.return"]);
  });

  it("a state that no screen names shows only the frame", async (t) => {
    const { page } = await open(t, view({ State: "flash" }));
    assert.equal(await page.locator("main h1").count(), 0);
    assert.equal(await footerButtons(page).count(), 0);
    assert.equal(await page.locator(".titlebar").count(), 1);
  });
});

describe("a call in flight", () => {
  it("disables every control, marks the page busy and ignores a second click", async (t) => {
    const { page, service } = await open(t, view({ State: "complete" }));
    const release = service.holdNextAct();
    await footer(page, "report").click();
    await page.locator('#app[aria-busy="true"]').waitFor();
    const states = await page.locator("#app button, #app select, #app input").evaluateAll((els) => els.map((e) => e.disabled));
    assert.ok(states.length > 3 && states.every(Boolean), JSON.stringify(states));
    // A click that reaches a disabled control's handler anyway does nothing.
    await footer(page, "close").dispatchEvent("click");
    await page.locator(".footer > button").dispatchEvent("click");
    release();
    await settled(page);
    assert.deepEqual(service.acts(), [{ Action: "report" }]);
    assert.equal(await footer(page, "close").isEnabled(), true);
  });

  // The fake answers with the view unchanged, so the screen comes back.
  const waiting = [
    ["prepare", { State: "review", FirstWrite: false }, (p) => footer(p, "prepare.version", { version: "V1.1.6A" }), "busy.title", "Ready to install V1.1.6A"],
    ["select", { State: "select" }, (p) => p.locator(".card").first(), "photo.scanning", en["select.title"]],
    ["connect", { State: "select" }, (p) => footer(p, "refresh"), "scanning", en["select.title"]],
    ["start", { State: "start" }, (p) => footer(p, "next"), "scanning", en["start.title"]],
  ];
  const ticks = { start: ["start.battery", "start.backup", "start.photoTaken"] };
  for (const [action, fields, control, headingKey, after] of waiting) {
    it(`"${action}" shows ${headingKey} until its view arrives`, async (t) => {
      const { page, service } = await open(t, view(fields));
      for (const key of ticks[action] || []) await box(page, key).check();
      const release = service.holdNextAct();
      await control(page).click();
      await page.locator('#app[aria-busy="true"]').waitFor();
      assert.equal(await page.locator("main h1").textContent(), en[headingKey]);
      release();
      await settled(page);
      assert.equal(await page.locator("main h1").textContent(), after);
    });
  }

  it("the preparing screen has a busy bar and no footer buttons", async (t) => {
    const { page, service } = await open(t, view({ State: "review", FirstWrite: false }));
    const release = service.holdNextAct();
    await footer(page, "prepare.version", { version: "V1.1.6A" }).click();
    const bar = page.getByRole("progressbar", { name: en.copying });
    await bar.waitFor();
    assert.equal(await bar.getAttribute("class"), "progress");
    assert.equal(await footerButtons(page).count(), 0);
    assert.equal(await page.locator("main p.muted").textContent(), en.copying);
    release();
    await settled(page);
  });

  it("the scanning screen's stop button cancels the scan while the call runs", async (t) => {
    const { page, service } = await open(t, view({ State: "select" }));
    const release = service.holdNextAct();
    await page.locator(".card").first().click();
    const stop = footer(page, "stop_scan");
    await stop.waitFor();
    assert.equal(await stop.isEnabled(), true);
    const cancelled = page.waitForResponse((r) => r.url().endsWith("/api/CancelScan"));
    await stop.click();
    await cancelled;
    assert.equal(service.count("CancelScan"), 1);
    assert.equal(await page.locator("#app").getAttribute("aria-busy"), "true");
    service.onAct = () => view({ State: "select", Notice: "photo.stopped" });
    release();
    await settled(page);
    assert.equal(await page.locator("main h1").textContent(), en["select.title"]);
    assert.equal(await page.locator("main .warning").textContent(), en["photo.stopped"]);
  });
});

describe("a failed call", () => {
  it("keeps the view, shows the unknown-error dialog and frees the controls", async (t) => {
    const service = new FakeService(view({ State: "start" }));
    service.onAct = () => ({ status: 500 });
    const { page } = await open(t, service);
    await box(page, "start.battery").check();
    await press(page, footer(page, "back"));
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.equal(await dialog.locator("h2").textContent(), en["error.title"]);
    assert.equal(await dialog.locator("p").textContent(), en["error.unknown"]);
    assert.equal(await page.locator("main h1").textContent(), en["start.title"]);
    await dialog.getByRole("button", { name: en.close }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await footer(page, "back").isEnabled(), true);
    assert.equal(await box(page, "start.battery").isChecked(), true);
  });

  it("a malformed answer counts as a failed call", async (t) => {
    const service = new FakeService(view({ State: "complete" }));
    const { page } = await open(t, service);
    service.onAct = () => ({ not: "a view" });
    await press(page, footer(page, "report"));
    await page.getByRole("dialog").waitFor();
    assert.equal(await page.locator("main h1").textContent(), en["complete.title"]);
  });
});

describe("what lasts while the screen stays", () => {
  it("keeps ticked boxes across a call that returns the same state", async (t) => {
    const { page, service } = await open(t, view({ State: "reconnect", Pass: 3, Completed: 2 }));
    await box(page, "reconnect.step.photo").check();
    await press(page, footer(page, "refresh"));
    assert.deepEqual(service.acts(), [{ Action: "connect" }]);
    assert.equal(await box(page, "reconnect.step.photo").isChecked(), true);
  });

  it("clears ticked boxes, the card page and the resume answer when the state changes", async (t) => {
    const service = new FakeService(view({ State: "camera" }));
    const { page } = await open(t, service);
    await box(page, "camera.step.ejected").check();
    await box(page, "camera.step.cable").check();
    await box(page, "camera.step.power").check();
    await box(page, "camera.confirm").check();
    // The restart was confirmed: coming back to the same camera screen (a
    // redone pass) must ask again.
    service.onAct = (r) => view({ State: r.Action === "camera" ? "reconnect" : "camera" });
    await press(page, footer(page, "next"));
    await press(page, footer(page, "refresh"));
    assert.deepEqual(service.acts().map((a) => a.Action), ["camera", "connect"]);
    assert.equal(await box(page, "camera.step.ejected").isChecked(), false);
    assert.equal(await box(page, "camera.step.cable").isChecked(), false);
  });

  // [screen, its boxes]
  const detours = [
    ["start", ["start.battery", "start.backup", "start.photoTaken"]],
    ["camera", ["camera.step.ejected", "camera.step.cable", "camera.step.power", "camera.confirm"]],
    ["prepared", ["eject.check"]],
  ];
  for (const [state, keys] of detours) {
    it(`keeps the ticks of ${state} after a visit to the guide`, async (t) => {
      const service = new FakeService(view({ State: state }));
      const { page } = await open(t, service);
      for (const key of keys) await box(page, key).check();
      service.onAct = (r) => view({ State: r.Action === "help" ? "guide" : state });
      await press(page, page.locator(".footer > button"));
      assert.equal(await page.locator("main input").count(), 0);
      await press(page, page.locator(".footer > button"));
      assert.deepEqual(service.acts().map((a) => a.Action), ["help", "return"]);
      for (const key of keys) assert.equal(await box(page, key).isChecked(), true, key);
      assert.equal(await page.locator(".footer-right button[data-gate]").isEnabled(), true);
    });
  }

  it("keeps the ticks of start after back from the card list", async (t) => {
    const service = new FakeService(view({ State: "start" }));
    const { page } = await open(t, service);
    const keys = ["start.battery", "start.backup", "start.photoTaken"];
    for (const key of keys) await box(page, key).check();
    service.onAct = (r) => view({ State: r.Action === "start" ? "select" : "start" });
    await press(page, footer(page, "next"));
    assert.equal(await page.locator("main input").count(), 0);
    await press(page, footer(page, "back"));
    for (const key of keys) assert.equal(await box(page, key).isChecked(), true, key);
    assert.equal(await footer(page, "next").isEnabled(), true);
  });

  // [what, the review shown after back and select again, whether the tick is kept]
  const photoTicks = [
    ["the same photo on the same card", {}, true],
    ["a newer photo on the same card", { Photo: { ...photo, Path: photo.Path.replace("0042", "0043"), SHA256: "ab".repeat(32) } }, false],
    ["the same file with other metadata", { Photo: { ...photo, SHA256: "cd".repeat(32) } }, false],
    ["another card", { Target: card(2), Photo: { ...photo, Path: "/media/CARD2/DCIM/100QMARK/PHOTO_0042.JPG" } }, false],
  ];
  for (const [what, again, kept] of photoTicks) {
    it(`the fresh-photo tick after back and select: ${what}`, async (t) => {
      const service = new FakeService(view({ State: "review" }));
      const { page } = await open(t, service);
      await box(page, "photo.fresh").check();
      service.onAct = (r) => (r.Action === "back" ? view({ State: "select" }) : view({ State: "review", ...again }));
      await press(page, footer(page, "back"));
      await press(page, page.locator(".card").first());
      assert.deepEqual(service.acts().map((a) => a.Action), ["back", "select"]);
      assert.equal(await box(page, "photo.fresh").isChecked(), kept);
      assert.equal(await footer(page, "prepare.version", { version: "V1.1.6A" }).isEnabled(), kept);
    });
  }

  it("a view the page did not ask for forgets the screens left", async (t) => {
    const service = new FakeService(view({ State: "start" }));
    const { page } = await open(t, service);
    await box(page, "start.battery").check();
    service.onAct = () => view({ State: "guide" });
    await press(page, page.locator(".footer > button"));
    service.view = view({ State: "start" });
    await showServiceView(page);
    assert.equal(await box(page, "start.battery").isChecked(), false);
  });

  it("opening the guide starts on the page about the current step, not where it was left", async (t) => {
    const service = new FakeService(view({ State: "guide" }));
    service.onAct = (r) => view({ State: r.Action === "return" ? "camera" : "guide" });
    const { page } = await open(t, service);
    await footer(page, "help.next").click();
    await footer(page, "help.next").click();
    assert.equal(await page.locator("main h1").textContent(), en["help.3.title"]);
    await footer(page, "help.next").click();
    assert.equal(await page.locator("main h1").textContent(), en["help.4.title"]);
    await press(page, page.locator(".footer > button"));
    assert.equal(await page.locator("main h1").textContent(), en["camera.title"]);
    await press(page, page.locator(".footer > button"));
    assert.deepEqual(service.acts().map((a) => a.Action), ["return", "help"]);
    assert.equal(await page.locator("main h1").textContent(), en["help.3.title"]);
  });

  // [screen, help page about it]
  const helpPages = [["welcome", 1], ["start", 1], ["select", 2], ["review", 2], ["camera", 3], ["prepared", 3],
    ["shutter", 4], ["reconnect", 4], ["complete", 4], ["error", 5], ["resume", 5]];
  for (const [state, n] of helpPages) {
    it(`help on ${state} opens page ${n}`, async (t) => {
      const service = new FakeService(view({ State: state, Error: "space" }));
      service.onAct = () => view({ State: "guide" });
      const { page } = await open(t, service);
      await press(page, page.locator(".footer > button"));
      assert.equal(await page.locator("main h1").textContent(), en[`help.${n}.title`]);
    });
  }

  it("Escape leaves the guide; elsewhere it sends nothing", async (t) => {
    const service = new FakeService(view({ State: "camera" }));
    service.onAct = (r) => view({ State: r.Action === "help" ? "guide" : "camera" });
    const { page } = await open(t, service);
    await press(page, page.locator(".footer > button"));
    await page.keyboard.press("Escape");
    await settled(page);
    assert.deepEqual(service.acts().map((a) => a.Action), ["help", "return"]);
    assert.equal(await page.locator("main h1").textContent(), en["camera.title"]);
    await page.keyboard.press("Escape");
    await settled(page);
    assert.equal(service.acts().length, 2, "Escape outside the guide sends nothing");
  });

  it("window.refresh renders a fresh snapshot and returns its state", async (t) => {
    const service = new FakeService(view({ State: "start" }));
    const { page } = await open(t, service);
    await box(page, "start.battery").check();
    service.view = view({ State: "camera" });
    assert.equal(await page.evaluate(() => window.refresh()), "camera");
    assert.equal(await page.locator("main h1").textContent(), en["camera.title"]);
    service.view = view({ State: "start" });
    assert.equal(await page.evaluate(() => window.refresh()), "start");
    assert.equal(await box(page, "start.battery").isChecked(), false);
    assert.equal(service.count("Snapshot"), 3);
  });
});

describe("the page's entry for its host", () => {
  it("is its only global, and the page keeps it: it cannot be replaced", async (t) => {
    const { page } = await open(t, view({ State: "start" }));
    const seen = await page.evaluate(() => {
      const own = Object.getOwnPropertyDescriptor(window, "refresh");
      try { window.refresh = () => "replaced"; } catch { /* refused */ }
      return [own.writable, own.configurable, window.refresh.name];
    });
    assert.deepEqual(seen, [false, false, "refresh"]);
  });
});

describe("the HTTP form of the bridge", () => {
  it("posts every call to /api/<Method> with the preview headers and a JSON body", async (t) => {
    const { page, service } = await open(t, view({ State: "select" }));
    const release = service.holdNextAct();
    await page.locator(".card").first().click();
    await footer(page, "stop_scan").click();
    release();
    await settled(page);
    const seen = service.http.map((r) => [r.method, r.headers["content-type"], r.headers["x-quellmark-preview"], r.body]);
    assert.deepEqual(seen, [
      ["Snapshot", "application/json", "1", "{}"],
      ["Act", "application/json", "1", JSON.stringify({ Action: "select", Index: 0 })],
      ["CancelScan", "application/json", "1", "{}"],
    ]);
  });
});

describe("while a call runs", () => {
  // The turning ring's keyframes and whether they run.
  const ring = (page) => page.locator(".footer .activity").evaluate((el) =>
    el.getAnimations().map((a) => [a.playState, a.effect.getKeyframes().some((k) => k.transform)]));

  // [what, view fields, control that starts the call]
  const calls = [
    ["reading the photo", { State: "select" }, (p) => p.locator(".card").first()],
    ["preparing", { State: "review", FirstWrite: false }, (p) => footer(p, "prepare.version", { version: "V1.1.6A" })],
    ["saving the report", { State: "complete" }, (p) => footer(p, "report")],
  ];
  for (const [what, fields, control] of calls) {
    it(`${what} shows a turning ring in the footer until the answer`, async (t) => {
      const { page, service } = await open(t, view(fields));
      assert.equal(await page.locator(".activity").count(), 0);
      const release = service.holdNextAct();
      await control(page).click();
      await page.locator(".footer .activity").waitFor();
      assert.equal(await page.locator(".footer .activity").isVisible(), true);
      assert.deepEqual(await ring(page), [["running", true]]);
      release();
      await settled(page);
      assert.equal(await page.locator(".activity").count(), 0);
    });
  }

  it("with reduced motion the ring is shown but stands still", async (t) => {
    const { page, service } = await open(t, view({ State: "select" }));
    await page.emulateMedia({ reducedMotion: "reduce" });
    const release = service.holdNextAct();
    await page.locator(".card").first().click();
    await page.locator(".footer .activity").waitFor();
    assert.equal(await page.locator(".footer .activity").isVisible(), true);
    assert.deepEqual(await ring(page), []);
    release();
    await settled(page);
  });
});

describe("a call that never reaches the updater", () => {
  it("says the updater is gone, that progress is saved and how to go on", async (t) => {
    const { page, service } = await open(t, view({ State: "complete" }));
    await page.route((url) => url.pathname.startsWith("/api/"), (route) => route.abort("connectionrefused"));
    await press(page, footer(page, "report"));
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.equal(await dialog.locator("h2").textContent(), en["connection.lost"]);
    assert.equal(await dialog.locator("p").textContent(), en["connection.lost.body"]);
    assert.equal(await page.locator("main h1").textContent(), en["complete.title"]);
    assert.equal(service.acts().length, 0);
  });
});
