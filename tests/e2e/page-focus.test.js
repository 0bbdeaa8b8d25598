// Where the focus goes as screens change, Escape as every screen's way back,
// the first paint before the page has started, the card list as a choice,
// the guide framed as help, and the page reading the service's facts of the
// update instead of working them out.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { FakeService, press, settled } from "./lib/page.js";
import { view, cards, catalogues, inLanguage } from "./lib/views.js";
import { browserPerFile, en, fill, footer, box, heading } from "./lib/open.js";

const open = browserPerFile();

const SIZES = [[820, 600], [760, 560]];
const LANGUAGES = ["en", "zh-Hans"];

const active = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el ? { tag: el.tagName.toLowerCase(), text: el.textContent, focus: el.dataset.focus || "" } : null;
});

// The focus sits on the shown screen's heading.
async function onHeading(page, what) {
  const el = await active(page);
  assert.equal(el && el.tag, "h1", `${what}: focus on ${JSON.stringify(el)}`);
  assert.equal(el.text, await heading(page), what);
}

describe("focus follows the screen", () => {
  // [from, action pressed, to]
  const moves = [
    ["welcome", "welcome.begin", "start"],
    ["select", "refresh", "review"],
    ["camera", "help", "guide"],
    ["guide", "help.return", "camera"],
    ["error", "retry", "review"],
  ];
  for (const [from, key, to] of moves) {
    it(`${from} → ${to}: the new screen's heading takes the focus`, async (t) => {
      const service = new FakeService(view({ State: from, Targets: cards(1) }));
      service.onAct = () => view({ State: to });
      const { page } = await open(t, service);
      await onHeading(page, `first screen ${from}`);
      const button = page.locator(".footer button", { hasText: fill(key) }).first();
      await button.focus();
      await page.keyboard.press("Enter");
      await settled(page);
      await onHeading(page, to);
      // Tab goes on from the heading into the screen, not back to the band.
      await page.keyboard.press("Tab");
      const next = await active(page);
      assert.ok(await page.evaluate(() => !document.querySelector(".titlebar").contains(document.activeElement)), JSON.stringify(next));
    });
  }

  it("leaving the guide with Escape lands on the heading of the screen it came from", async (t) => {
    const service = new FakeService(view({ State: "recovery" }));
    service.onAct = (r) => view({ State: r.Action === "help" ? "guide" : "recovery" });
    const { page } = await open(t, service);
    await press(page, page.locator(".footer > button"));
    await onHeading(page, "guide");
    await page.keyboard.press("Escape");
    await settled(page);
    assert.equal(await heading(page), en["recovery.title"]);
    await onHeading(page, "back from the guide");
  });
});

describe("Enter and Tab", () => {
  // Enter acts on the screen's primary button, as a default button does,
  // from the heading a new screen starts on and from a check box.
  it("Enter on the welcome heading begins; on a ticked box it goes on", async (t) => {
    const service = new FakeService(view({ State: "welcome" }));
    service.onAct = (r) => view({ State: r.Action === "begin" ? "start" : "select" });
    const { page } = await open(t, service);
    await onHeading(page, "welcome");
    await page.keyboard.press("Enter");
    await settled(page);
    assert.deepEqual(service.acts().map((a) => a.Action), ["begin"]);
    for (const key of ["start.battery", "start.backup", "start.photoTaken"]) await box(page, key).check();
    await box(page, "start.photoTaken").focus();
    await page.keyboard.press("Enter");
    await settled(page);
    assert.deepEqual(service.acts().map((a) => a.Action), ["begin", "start"]);
  });

  it("Enter does nothing while the primary button is off, and a focused button keeps its own Enter", async (t) => {
    const service = new FakeService(view({ State: "start" }));
    const { page } = await open(t, service);
    await box(page, "start.battery").focus();
    await page.keyboard.press("Enter");
    await footer(page, "back").focus();
    await page.keyboard.press("Enter");
    await settled(page);
    assert.deepEqual(service.acts().map((a) => a.Action), ["back"]);
  });

  // From the last check box Tab reaches the screen's own buttons before
  // Help, and from the window's last control it comes back to its first.
  it("Tab from the last box reaches Next before Help, and wraps within the window", async (t) => {
    const { page } = await open(t, view({ State: "start" }));
    for (const key of ["start.battery", "start.backup", "start.photoTaken"]) await box(page, key).check();
    await box(page, "start.photoTaken").focus();
    const order = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Tab");
      order.push((await active(page)).focus);
    }
    assert.deepEqual(order, ["back", "next", "help"]);
    await page.keyboard.press("Tab");
    const first = await page.evaluate(() => document.activeElement && document.querySelector("#app").contains(document.activeElement) && document.activeElement.closest(".titlebar") !== null);
    assert.equal(first, true, JSON.stringify(await active(page)));
    await page.keyboard.press("Shift+Tab");
    assert.equal((await active(page)).focus, "help");
  });

  for (const [width, height] of SIZES) {
    it(`${width}x${height}: Help is still drawn at the footer's left`, async (t) => {
      const { page } = await open(t, view({ State: "start" }));
      await page.setViewportSize({ width, height });
      const help = await page.locator(".footer > button").boundingBox();
      const back = await footer(page, "back").boundingBox();
      assert.ok(help && back && help.x < back.x, JSON.stringify({ help, back }));
    });
  }
});

describe("Escape", () => {
  // [screen, the action its way back sends]; null: the screen has none.
  const screens = [
    ["start", "back"], ["select", "back"], ["review", "back"], ["resume", "back"],
    ["recovery", "recovery-cancel"], ["guide", "return"],
    ["welcome", null], ["reconnect", null], ["prepared", null], ["camera", null], ["shutter", null],
    ["complete", null], ["current", null], ["error", null],
  ];
  for (const [state, action] of screens) {
    it(`on ${state} ${action ? `sends "${action}" as its back button does` : "sends nothing"}`, async (t) => {
      const service = new FakeService(view({ State: state }));
      service.onAct = () => view({ State: "welcome" });
      const { page } = await open(t, service);
      await page.keyboard.press("Escape");
      await settled(page);
      assert.deepEqual(service.acts().map((a) => a.Action), action ? [action] : []);
    });
  }

  it("leaves an open dialog alone and does nothing while a call runs", async (t) => {
    const service = new FakeService(view({ State: "review", FirstWrite: false }));
    const { page } = await open(t, service);
    await page.locator("main .row button").click();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    const release = service.holdNextAct();
    await footer(page, "prepare.version", { version: "V1.1.6A" }).click();
    await page.keyboard.press("Escape");
    release();
    await settled(page);
    assert.deepEqual(service.acts().map((a) => a.Action), ["prepare"]);
  });
});

// A service whose first Snapshot waits until letIn() is called.
function heldSnapshot() {
  const service = new FakeService(view({ State: "welcome" }));
  let letIn;
  const held = new Promise((resolve) => { letIn = resolve; });
  const answer = service.answer.bind(service);
  service.answer = async (method, arg) => {
    if (method === "Snapshot") await held;
    return answer(method, arg);
  };
  return { service, letIn };
}

describe("first paint", () => {
  it("nothing unstyled is shown before the style sheet is in, then the frame in the page's look", async (t) => {
    let letStyleIn;
    const styleHeld = new Promise((resolve) => { letStyleIn = resolve; });
    const { page } = await open(t, view({ State: "welcome" }), {
      wait: false,
      until: "commit",
      before: (p) => p.route("**/style.css", async (route) => {
        await styleHeld;
        await route.continue();
      }),
    });
    await page.waitForSelector("#app", { state: "attached" });
    const held = await page.evaluate(() => ({
      background: getComputedStyle(document.documentElement).backgroundColor,
      status: getComputedStyle(document.querySelector("#app [role=status]")).visibility,
    }));
    assert.deepEqual(held, { background: "rgb(249, 248, 245)", status: "hidden" });
    letStyleIn();
    await page.locator("main#main h1").waitFor();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
    assert.equal(await heading(page), en["welcome.title"]);
  });

  it("until the first view arrives, the placeholder is the frame in the page's look", async (t) => {
    const { service, letIn } = heldSnapshot();
    const { page } = await open(t, service, { wait: false });
    await page.locator("#app .titlebar").waitFor();
    const frame = await page.evaluate(() => {
      const style = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        band: document.querySelector("#app .titlebar").getBoundingClientRect().height >= 72,
        name: document.querySelector("#app .app-name").textContent,
        status: [style("#app [role=status]").visibility, style("#app [role=status]").color],
        footer: style("#app .footer").borderTopStyle,
        rows: style("#app").display,
      };
    });
    assert.deepEqual(frame, {
      band: true, name: "Quellmark Firmware Updater", status: ["visible", "rgb(98, 100, 94)"], footer: "solid", rows: "grid",
    });
    letIn();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
    assert.equal(await heading(page), en["welcome.title"]);
  });

  it("a press on the placeholder's close button before the page is ready is carried out", async (t) => {
    const { service, letIn } = heldSnapshot();
    const { page } = await open(t, service, { shell: true, wait: false });
    const close = page.locator("#app .caption-button.close");
    await close.waitFor();
    assert.equal(await page.locator("#app main h1").textContent(), "Quellmark");
    await close.click();
    letIn();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
    assert.equal(await heading(page), en["welcome.title"]);
    assert.deepEqual(await page.evaluate(() => window.__qmWindowCalls), ["close"]);
  });
});

// The screen's controls that lie outside the window or below the content.
const outOfView = (page) => page.evaluate(() => {
  const main = document.getElementById("main");
  const area = main.getBoundingClientRect();
  const out = [];
  for (const el of [...main.querySelectorAll("label.check, button, .help-band, .support, .wait-hint:not([hidden])"), ...document.querySelectorAll(".footer button")]) {
    const r = el.getBoundingClientRect();
    const bottom = main.contains(el) ? area.bottom : window.innerHeight;
    if (r.bottom > bottom || r.right > window.innerWidth) out.push(el.textContent.trim().slice(0, 40));
  }
  if (main.scrollHeight > main.clientHeight) out.push(`content scrolls by ${main.scrollHeight - main.clientHeight} px`);
  return out;
});

const cardLook = (page) => page.locator(".card").first().evaluate((b) => {
  const s = getComputedStyle(b);
  return {
    edge: s.borderLeftWidth,
    edgeColour: s.borderLeftColor,
    arrow: b.querySelectorAll("svg").length,
    raised: s.boxShadow !== "none",
  };
});

const CHOOSABLE = { edge: "4px", edgeColour: "rgb(163, 46, 36)", arrow: 1, raised: true };

describe("the card list", () => {
  for (const language of LANGUAGES) {
    for (const [width, height] of SIZES) {
      it(`${language} ${width}x${height}: a listed card is the choice, looking again is secondary`, async (t) => {
        const table = catalogues[language];
        const service = new FakeService(inLanguage(view({ State: "select", Demo: true, Targets: [] }), language));
        service.onAct = () => inLanguage(view({ State: "select", Demo: true, Targets: cards(1) }), language);
        const { page } = await open(t, service, { storage: { "quellmark-locale": language } });
        await page.setViewportSize({ width, height });
        const connect = page.locator(".footer-right button", { hasText: table["demo.connect"] });
        assert.equal(await connect.getAttribute("class"), "primary");
        const back = page.locator(".footer-right button").first();
        assert.equal(await back.textContent(), table.back);
        const backBefore = await back.boundingBox();
        const connectBefore = await connect.boundingBox();
        await press(page, connect);
        // The button keeps its width, so Back stays where it was: the second
        // press of a double click on Connect lands on Refresh, not on Back.
        assert.deepEqual(await back.boundingBox(), backBefore);
        const refreshBox = await page.locator(".footer-right button").last().boundingBox();
        assert.deepEqual(refreshBox, connectBefore);
        assert.deepEqual(await cardLook(page), CHOOSABLE);
        // Connecting again would do nothing: the button now looks again,
        // and it no longer calls for attention.
        const again = page.locator(".footer-right button").last();
        assert.equal(await again.textContent(), table.refresh);
        assert.equal(await again.getAttribute("class"), null);
        assert.deepEqual(await outOfView(page), []);
      });

      it(`${language} ${width}x${height}: cards waiting for the photo boxes say so until both are ticked`, async (t) => {
        const table = catalogues[language];
        const v = inLanguage(view({ State: "reconnect", Pass: 3, Completed: 2, Targets: cards(2) }), language);
        const { page } = await open(t, v, { storage: { "quellmark-locale": language } });
        await page.setViewportSize({ width, height });
        const hint = page.locator(".wait-hint");
        assert.equal(await hint.textContent(), table["cards.wait"]);
        assert.equal(await hint.isVisible(), true);
        const card = page.locator(".card").first();
        assert.equal(await card.isDisabled(), true);
        assert.equal(await card.evaluate((b) => document.getElementById(b.getAttribute("aria-describedby")).textContent),
          table["cards.wait"]);
        assert.deepEqual(await outOfView(page), []);
        await page.getByLabel(table["reconnect.step.photo"], { exact: true }).check();
        assert.equal(await hint.isVisible(), true);
        await page.getByLabel(table["reconnect.step.connected"], { exact: true }).check();
        await settled(page);
        assert.equal(await card.isEnabled(), true);
        assert.equal(await hint.isVisible(), false);
        assert.deepEqual(await cardLook(page), CHOOSABLE);
      });
    }
  }
});

describe("the guide", () => {
  for (const language of LANGUAGES) {
    for (const [width, height] of SIZES) {
      it(`${language} ${width}x${height}: framed as help, with the way back and whom to ask`, async (t) => {
        const table = catalogues[language];
        const v = inLanguage(view({ State: "guide", Pass: 3 }), language);
        const { page } = await open(t, v, { storage: { "quellmark-locale": language } });
        await page.setViewportSize({ width, height });
        assert.equal(await page.locator("main .help-band").textContent(), table["help.band"]);
        const back = page.locator(".footer > button");
        assert.equal(await back.textContent(), table["help.return"]);
        assert.equal(await back.getAttribute("class"), "primary");
        assert.deepEqual(await outOfView(page), [], "page 1");
        for (let n = 1; n < 5; n++) await page.locator(".footer-right button").last().click();
        assert.equal(await heading(page), table["help.5.title"]);
        assert.equal(await page.locator("main .support").textContent(), `${table["help.support"]} https://support.example/quellmark`);
        assert.deepEqual(await outOfView(page), [], "page 5");
      });
    }
  }
});

describe("facts of the update come from the service", () => {
  // [Completed, NeedsPhoto]: the page follows the view's fact, not the count.
  const reconnects = [[2, false], [0, true], [1, true], [4, false]];
  for (const [completed, needs] of reconnects) {
    it(`reconnect with ${completed} completed and NeedsPhoto ${needs}`, async (t) => {
      const { page } = await open(t, view({ State: "reconnect", Pass: 2, Completed: completed, NeedsPhoto: needs }));
      assert.equal(await box(page, "reconnect.step.photo").count(), needs ? 1 : 0);
      assert.equal(await page.locator("main > p").first().textContent(), en[needs ? "reconnect.photo.body" : "reconnect.body"]);
    });
  }

  // [Pass, NoPhotoAfterRestart]
  const restarts = [[1, false], [2, true], [3, false]];
  for (const [pass, none] of restarts) {
    it(`camera on pass ${pass} with NoPhotoAfterRestart ${none}`, async (t) => {
      const { page } = await open(t, view({ State: "camera", Pass: pass, NoPhotoAfterRestart: none }));
      assert.equal(await page.locator("main > p", { hasText: en["camera.nophoto"] }).count(), none ? 1 : 0);
    });
  }
});
