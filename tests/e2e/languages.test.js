// Both languages on every preview screen of the real wizard: the select
// switches every text, the choice outlives a reload, and no screen ever
// shows a raw key.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { chooseLanguage } from "./lib/flow.js";
import { visitPerFile } from "./lib/open.js";
import { showServiceView } from "./lib/page.js";
import { act } from "./lib/service.js";
import { catalogues } from "./lib/views.js";
import { PREVIEW_NAMES } from "./screenshots.js";

const visit = visitPerFile();

async function show(page, name) {
  await act({ Action: "preview", Value: name });
  return showServiceView(page);
}

// Every text a person or a screen reader meets on the page, but the
// language names of the select, which read the same in both languages.
const shownTexts = (page) => page.evaluate(() => {
  const out = [];
  for (const el of document.querySelectorAll("#app *:not(option), dialog *")) {
    for (const n of el.childNodes) if (n.nodeType === 3 && n.textContent.trim() !== "") out.push(n.textContent.trim());
    for (const a of ["aria-label", "title"]) if (el.getAttribute(a)) out.push(el.getAttribute(a));
  }
  return out;
});

const keys = new Set(Object.keys(catalogues.en));
const looksLikeKey = (text) => keys.has(text) || /^[a-z_]+(\.[a-zA-Z0-9_]+)+$/.test(text) || text.includes("{{");

// A text of the other language's catalogue, placeholders matching anything.
function foreignMatcher(from, to) {
  const own = new Set(Object.values(catalogues[to]));
  const patterns = Object.values(catalogues[from])
    .filter((text) => !own.has(text) && text.length > 3)
    .map((text) => new RegExp("^" + text.split(/\{\{\w+\}\}/).map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join(".*") + "$", "s"));
  return (text) => patterns.some((p) => p.test(text));
}

describe("languages", () => {
  for (const language of ["en", "zh-Hans"]) {
    it(`${language}: no preview screen shows a raw key or a text of the other language`, async (t) => {
      const page = await visit(t);
      await chooseLanguage(page, language);
      const foreign = foreignMatcher(language === "en" ? "zh-Hans" : "en", language);
      const problems = [];
      for (const name of PREVIEW_NAMES) {
        await show(page, name);
        let texts = await shownTexts(page);
        if (await page.locator("main .row button").count() > 0) {
          await page.locator("main .row button").click();
          texts = texts.concat(await shownTexts(page));
          await page.keyboard.press("Escape");
          await page.getByRole("dialog").waitFor({ state: "detached" });
        }
        for (const text of texts) {
          if (looksLikeKey(text)) problems.push(`${name}: raw key ${text}`);
          if (foreign(text)) problems.push(`${name}: foreign text ${text}`);
        }
      }
      assert.deepEqual(problems, []);
    });
  }

  it("switching the select changes every catalogue text on the screen", async (t) => {
    const page = await visit(t);
    await chooseLanguage(page, "en");
    await show(page, "camera");
    const before = await shownTexts(page);
    const english = new Set(Object.values(catalogues.en));
    assert.ok(before.filter((text) => english.has(text)).length >= 8);
    await chooseLanguage(page, "zh-Hans");
    const after = await shownTexts(page);
    assert.deepEqual(after.filter((text) => english.has(text)), []);
    assert.equal(after.length, before.length);
    assert.equal(await page.locator("main h1").textContent(), catalogues["zh-Hans"]["camera.title"]);
  });

  it("the choice survives a reload, whatever language the service had", async (t) => {
    const page = await visit(t);
    await chooseLanguage(page, "zh-Hans");
    await show(page, "welcome");
    await act({ Action: "locale", Value: "en" });
    await page.reload();
    await page.locator("main#main").waitFor();
    await page.locator('html[lang="zh-Hans"]').waitFor();
    assert.equal(await page.locator("#locale").inputValue(), "zh-Hans");
    assert.equal(await page.locator("main h1").textContent(), catalogues["zh-Hans"]["welcome.title"]);
    await chooseLanguage(page, "en");
    await page.reload();
    await page.locator("main#main").waitFor();
    assert.equal(await page.locator("main h1").textContent(), catalogues.en["welcome.title"]);
  });
});
