// Whether the shown screen fits the window: each box, card and button of the
// content and every footer button in view without scrolling, at the size the
// window opens with (820x600) and at its smallest (760x560).
import assert from "node:assert/strict";

export const SIZES = [[820, 600], [760, 560]];

// The controls of the shown screen that are not wholly visible, and whether
// the content area would have to scroll.
export const hidden = (page) => page.evaluate(() => {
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
export async function fits(page, what) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    assert.deepEqual(await hidden(page), [], `${what} at ${width}x${height}`);
  }
}

