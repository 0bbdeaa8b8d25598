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
import { SIZES, fits } from "./lib/fit.js";

const visit = visitPerFile();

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
