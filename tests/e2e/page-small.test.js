// A window smaller than the page's least area (a small screen at a high
// scaling: 1280x800 at 150% leaves the page about 820x461): the content
// scrolls under the mouse wheel to every box a screen needs, the boxes tick
// where the user sees them, and the footer with the gated button stays in
// view, in both languages; a shade marks the edge beyond which more lies,
// and only that edge.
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

// The content area's strip along `edge` ("top" or "bottom") as shown, and
// as shown without the area's own shades.
async function strips(page, edge) {
  const area = await page.locator("main").boundingBox();
  const clip = { x: area.x, y: edge === "top" ? area.y : area.y + area.height - 8, width: area.width - 20, height: 8 };
  const shown = await page.screenshot({ clip, animations: "disabled" });
  await page.locator("main").evaluate((m) => { m.style.background = "none"; });
  const bare = await page.screenshot({ clip, animations: "disabled" });
  await page.locator("main").evaluate((m) => { m.style.background = ""; });
  return { shaded: !shown.equals(bare) };
}

describe("a window below the page's least area", () => {
  it("shades the edge beyond which the content goes on, and no other", async (t) => {
    const { page } = await open(t, view({ State: "camera" }));
    const main = page.locator("main");
    const shades = async () => [(await strips(page, "top")).shaded, (await strips(page, "bottom")).shaded];
    await page.setViewportSize({ width: 820, height: 600 });
    assert.deepEqual(await shades(), [false, false], "at the opening size, where it all fits");
    await page.setViewportSize({ width: SMALL[0][0], height: SMALL[0][1] });
    assert.deepEqual(await shades(), [false, true], "at the start");
    await main.evaluate((m) => { m.scrollTop = (m.scrollHeight - m.clientHeight) / 2; });
    assert.deepEqual(await shades(), [true, true], "in the middle");
    await main.evaluate((m) => { m.scrollTop = m.scrollHeight; });
    assert.deepEqual(await shades(), [true, false], "at the end");
  });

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
