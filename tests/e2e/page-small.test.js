// A window smaller than the page's least area (a small screen at a high
// scaling: 1280x800 at 150% leaves the page about 820x461): the content
// scrolls under the mouse wheel to every box a screen needs, the boxes tick
// where the user sees them, and the footer with the gated button stays in
// view, in both languages.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { view, catalogues } from "./lib/views.js";
import { browserPerFile, fill } from "./lib/open.js";

const open = browserPerFile();

// 1280x800 at 150% and 1366x768 at 150%, each with its task bar.
const SMALL = [[820, 461], [760, 424]];

// [screen, view fields, boxes the button needs, the gated button's key]:
// the screens that wait for boxes and are taller than these windows (the
// others fit them unscrolled).
const screens = [
  ["camera", { State: "camera" }, ["camera.step.ejected", "camera.step.cable", "camera.step.power", "camera.confirm"], "next"],
];

// Whether `locator` lies wholly inside the content area's visible part.
const inView = (locator) => locator.evaluate((el) => {
  const area = document.getElementById("main").getBoundingClientRect();
  const r = el.getBoundingClientRect();
  return r.top >= area.top && r.bottom <= area.bottom && r.left >= area.left && r.right <= area.right;
});

// Turns the wheel over the content until `locator` is in view, as a user
// would; false when it never comes into view.
async function wheelTo(page, locator) {
  const area = await page.locator("main").boundingBox();
  await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
  for (let turn = 0; turn < 40; turn++) {
    if (await inView(locator)) return true;
    const r = await locator.boundingBox();
    await page.mouse.wheel(0, r.y > area.y ? 40 : -40);
    await page.waitForTimeout(50);
  }
  return inView(locator);
}

describe("a window below the page's least area", () => {
  for (const language of ["en", "zh-Hans"]) {
    const table = catalogues[language];
    for (const [width, height] of SMALL) {
      for (const [name, fields, boxes, gated] of screens) {
        it(`${language} ${name} at ${width}x${height}: the wheel reaches every box and the button follows`, async (t) => {
          const { page } = await open(t, view({ ...fields, Locale: language }), { storage: { "quellmark-locale": language } });
          await page.setViewportSize({ width, height });
          const main = page.locator("main");
          assert.ok(await main.evaluate((m) => m.scrollHeight > m.clientHeight), "the content fits: no test of scrolling");
          const button = page.locator(".footer-right").getByRole("button", { name: fill(gated, {}, table), exact: true });
          for (const key of boxes) {
            const box = page.getByLabel(table[key], { exact: true });
            assert.ok(await wheelTo(page, box), `${key} never came into view`);
            const r = await box.boundingBox();
            // Clicked where it is seen, not through a programmatic scroll.
            await page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
            assert.equal(await box.isChecked(), true, `${key} was not ticked by its click`);
          }
          assert.equal(await button.isEnabled(), true);
          const b = await button.boundingBox();
          assert.ok(b && b.y >= 0 && b.y + b.height <= height && b.x >= 0 && b.x + b.width <= width, "the button is out of view");
        });
      }
    }
  }
});
