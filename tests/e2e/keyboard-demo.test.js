// The whole demo update with the keyboard alone (Tab, Space, Enter, Escape),
// in both languages at the window's opening and smallest sizes: every new
// screen and every return from the guide puts the focus on the screen's
// heading, every control reached shows the focus ring, and Escape takes each
// way back on the way.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { settled } from "./lib/page.js";
import { catalogues } from "./lib/views.js";
import { visitPerFile } from "./lib/open.js";
import { PASSES } from "./lib/flow.js";
import { startServer, throwawayHome } from "./lib/server.js";

const visit = visitPerFile();

// What has the focus: its kind, its name as read (a box by its label), and
// whether a 3-pixel ring is drawn around it.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return { tag: "body", name: "", ring: false };
  const label = el instanceof HTMLInputElement && el.labels && el.labels[0] ? el.labels[0].textContent : null;
  const s = getComputedStyle(el);
  return {
    tag: el.tagName.toLowerCase(),
    card: el.classList.contains("card"),
    name: (label ?? el.textContent ?? "").trim(),
    ring: s.outlineStyle === "solid" && s.outlineWidth === "3px" && s.outlineColor === "rgb(35, 107, 147)",
  };
});

function walker(page, table) {
  const fill = (key, vars = {}) => {
    let out = table[key];
    for (const [k, v] of Object.entries(vars)) out = out.split(`{{${k}}}`).join(String(v));
    return out;
  };
  const unringed = new Set();
  // Tabs until the control named `name` (or a card, for null) has the focus.
  async function tabTo(name) {
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press("Tab");
      const f = await focused(page);
      if (["button", "input", "select"].includes(f.tag) && !f.ring) unringed.add(`${f.tag} ${f.name}`);
      if (name === null ? f.card : f.name === name) return;
    }
    throw new Error(`Tab never reached ${name ?? "a card"}`);
  }
  return {
    fill,
    unringed,
    // The focus is on the heading of the screen titled `title`.
    async onScreen(title) {
      const f = await focused(page);
      assert.deepEqual([f.tag, f.name], ["h1", title], `focus on the new screen ${title}`);
    },
    async press(key, vars) {
      await tabTo(fill(key, vars));
      await page.keyboard.press("Enter");
      await settled(page);
    },
    async tick(...keys) {
      for (const key of keys) {
        await tabTo(table[key]);
        await page.keyboard.press("Space");
        await settled(page);
      }
    },
    async chooseCard() {
      await tabTo(null);
      await page.keyboard.press("Enter");
      await settled(page);
    },
    async escape() {
      await page.keyboard.press("Escape");
      await settled(page);
    },
  };
}

async function keyboardDemo(page, language) {
  const table = catalogues[language];
  const ui = walker(page, table);
  await ui.onScreen(catalogues.en["welcome.title"]);
  if (language !== "en") {
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "locale");
    await page.keyboard.press("ArrowDown");
    await page.locator(`html[lang="${language}"]`).waitFor();
    await settled(page);
    assert.equal(await page.locator("main h1").textContent(), table["welcome.title"]);
  }
  await ui.press("welcome.begin");
  await ui.onScreen(table["start.title"]);
  await ui.escape();
  await ui.onScreen(table["welcome.title"]);
  await ui.press("welcome.begin");
  await ui.tick("start.battery", "start.backup", "start.photoTaken");
  await ui.press("next");
  await ui.onScreen(table["select.title"]);
  await ui.press("demo.connect");
  await ui.chooseCard();

  for (const [i, version] of PASSES.entries()) {
    const pass = i + 1;
    await ui.onScreen(ui.fill("review.version", { version }));
    if (pass === 1) {
      // Advanced recovery and back with Escape; the guide and back with Escape.
      await ui.press("advanced");
      await ui.onScreen(table["recovery.title"]);
      await ui.escape();
      await ui.onScreen(ui.fill("review.version", { version }));
      await ui.press("help");
      await ui.onScreen(table["help.2.title"]);
      await ui.escape();
      await ui.onScreen(ui.fill("review.version", { version }));
      await ui.tick("photo.fresh");
    }
    await ui.press("prepare.version", { version });
    await ui.onScreen(table["camera.title"]);
    // The demo releases the card itself and says so instead of asking.
    assert.equal(await page.locator("main p", { hasText: table["camera.released"] }).count(), 1);
    await ui.tick("camera.step.cable", "camera.step.power", "camera.confirm");
    await ui.press("next");
    if (pass === 2) {
      await ui.onScreen(table["shutter.title"]);
      await ui.tick("shutter.yes");
      await ui.press("next");
    }
    await ui.onScreen(table["reconnect.title"]);
    if (pass >= 2) await ui.tick("reconnect.step.photo", "reconnect.step.connected");
    else await ui.press("demo.connect");
    await ui.chooseCard();
  }
  await ui.onScreen(table["complete.title"]);
  await ui.press("help");
  await ui.onScreen(table["help.4.title"]);
  await ui.press("help.return");
  await ui.onScreen(table["complete.title"]);
  assert.deepEqual([...ui.unringed], [], "controls without a focus ring");
}

describe("the demo update by keyboard alone", () => {
  for (const language of ["en", "zh-Hans"]) {
    for (const [width, height] of [[820, 600], [760, 560]]) {
      it(`${language} at ${width}x${height}`, async (t) => {
        const home = throwawayHome();
        const server = await startServer(["-demo", "-report-file", path.join(home, "report.json")], home);
        t.after(() => server.stop());
        const page = await visit(t, server.url);
        await page.setViewportSize({ width, height });
        await keyboardDemo(page, language);
      });
    }
  }
});
