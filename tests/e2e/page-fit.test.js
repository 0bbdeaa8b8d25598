// Every screen fits the window: at the size it opens with (820x600) and at
// its smallest (760x560), in both languages, each box, card and button of
// the content and every footer button is in view without scrolling. Checked
// on the preview fixtures and on the screens of a whole demo update.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { chooseLanguage, demoUpdate } from "./lib/flow.js";
import { visitPerFile } from "./lib/open.js";
import { showServiceView } from "./lib/page.js";
import { startServer, throwawayHome } from "./lib/server.js";
import path from "node:path";
import { act } from "./lib/service.js";
import { PREVIEW_NAMES, LANGUAGES } from "./screenshots.js";

const SIZES = [[820, 600], [760, 560]];

const visit = visitPerFile();

// The controls of the shown screen that are not wholly visible, and whether
// the content area would have to scroll.
const hidden = (page) => page.evaluate(() => {
  const main = document.getElementById("main");
  const area = main.getBoundingClientRect();
  const out = [];
  const controls = [...main.querySelectorAll("label.check, button"), ...document.querySelectorAll(".footer button")];
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    const inMain = main.contains(el);
    const top = inMain ? area.top : 0;
    const bottom = inMain ? area.bottom : window.innerHeight;
    if (r.top < top || r.bottom > bottom || r.left < 0 || r.right > window.innerWidth) {
      out.push(`${el.textContent.trim().slice(0, 40)} (${Math.round(r.bottom - bottom)} px below)`);
    }
  }
  if (main.scrollHeight > main.clientHeight) out.push(`content scrolls by ${main.scrollHeight - main.clientHeight} px`);
  return out;
});

// Checks the screen shown at both window sizes.
async function fits(page, what) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    assert.deepEqual(await hidden(page), [], `${what} at ${width}x${height}`);
  }
}

describe("every preview screen fits the window", () => {
  for (const language of LANGUAGES) {
    it(`${language}: all fixtures at 820x600 and 760x560`, async (t) => {
      const page = await visit(t);
      await chooseLanguage(page, language);
      for (const name of PREVIEW_NAMES) {
        await act({ Action: "preview", Value: name });
        await showServiceView(page);
        await fits(page, `${language} ${name}`);
      }
    });
  }
});

// The whole demo update of flow.js, every screen on the way checked, then
// the complete screen once more after the report is saved.
async function walkDemo(page, language) {
  const seen = [];
  const here = async () => {
    const state = await page.evaluate(() => document.querySelector("main h1").textContent);
    seen.push(state);
    await fits(page, `${language} demo: ${state}`);
    await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
  };
  const ui = await demoUpdate(page, { language, onScreen: here });
  await here();
  await ui.click("report");
  await here();
  return seen;
}

describe("every screen of a demo update fits the window", () => {
  for (const language of LANGUAGES) {
    it(`${language}: from welcome to complete`, async (t) => {
      const home = throwawayHome();
      const server = await startServer(["-demo", "-report-file", path.join(home, "report.json")], home);
      t.after(() => server.stop());
      const page = await visit(t, server.url);
      const seen = await walkDemo(page, language);
      assert.equal(seen.length, 27);
    });
  }
});
