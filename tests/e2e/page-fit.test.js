// Every screen fits the window: at the size it opens with (820x600) and at
// its smallest (760x560), in both languages, each box, card and button of
// the content and every footer button is in view without scrolling. Checked
// on the preview fixtures and on the screens of a whole demo update.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, serverUrl } from "./lib/browser.js";
import { settled, showServiceView } from "./lib/page.js";
import { startServer, throwawayHome } from "./lib/server.js";
import path from "node:path";
import { act } from "./lib/service.js";
import { PREVIEW_NAMES, LANGUAGES } from "./screenshots.js";

const SIZES = [[820, 600], [760, 560]];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function visit(t, url) {
  const page = await browser.context.newPage();
  t.after(() => page.close());
  await page.goto(url);
  await page.locator("main#main").waitFor();
  return page;
}

async function useLanguage(page, language) {
  await page.selectOption("#locale", language);
  await settled(page);
  await page.locator(`html[lang="${language}"]`).waitFor();
}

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
      const page = await visit(t, serverUrl());
      await useLanguage(page, language);
      for (const name of PREVIEW_NAMES) {
        await act({ Action: "preview", Value: name });
        await showServiceView(page);
        await fits(page, `${language} ${name}`);
      }
    });
  }
});

// A whole demo update through the page, by control names so that it runs
// the same in both languages; every screen on the way is checked.
async function walkDemo(page, language) {
  const seen = [];
  const here = async () => {
    const state = await page.evaluate(() => document.querySelector("main h1").textContent);
    seen.push(state);
    await fits(page, `${language} demo: ${state}`);
    await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
  };
  const tick = async (...names) => {
    for (const name of names) await page.locator(`input[name="${name}"]`).check();
  };
  const primary = async () => {
    await page.locator(".footer-right button.primary").click();
    await settled(page);
  };
  const firstCard = async () => {
    await page.locator(".card").first().click();
    await settled(page);
  };

  await here();
  await primary();
  await here();
  await tick("battery", "backup", "photo");
  await primary();
  await here();
  await primary(); // the simulated camera is connected
  await here();
  await firstCard();
  for (let pass = 1; pass <= 5; pass++) {
    await here();
    if (pass === 1) await tick("fresh");
    await primary();
    await here();
    await tick("ejected", "cable", "power", "camera");
    await primary();
    if (pass === 2) {
      await here();
      await tick("shutter");
      await primary();
    }
    await here();
    if (pass >= 2) {
      await tick("shot", "connected");
      await settled(page);
    } else {
      await primary();
    }
    await here();
    await firstCard();
  }
  await here();
  await page.locator(".footer-right button:not(.primary)").click(); // the report
  await settled(page);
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
      await useLanguage(page, language);
      const seen = await walkDemo(page, language);
      assert.equal(seen.length, 27);
    });
  }
});
