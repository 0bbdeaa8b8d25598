// Keyboard use, focus, names and contrast.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { settled } from "./lib/page.js";
import { view, cards } from "./lib/views.js";
import { browserPerFile, en, footer, inContent, box } from "./lib/open.js";

const open = browserPerFile();

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el ? el.dataset.focus || el.id || el.tagName.toLowerCase() : null;
});

async function tabUntil(page, key, limit = 20) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    if (await focused(page) === key) return;
  }
  throw new Error(`Tab never reached ${key}`);
}

describe("keyboard", () => {
  it("the start screen can be completed with the keyboard alone", async (t) => {
    const { page, service } = await open(t, view({ State: "start" }));
    // The page starts reading at the screen's heading; the title band lies before it.
    assert.equal(await focused(page), "heading");
    const order = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Tab");
      order.push(await focused(page));
    }
    // The screen's own buttons come before Help (Next is off until all three are ticked).
    assert.deepEqual(order, ["check:battery", "check:backup", "check:photo", "back", "help"]);
    await page.locator('[data-focus="check:battery"]').focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), "locale"); // the disabled caption buttons are skipped
    for (const name of ["battery", "backup", "photo"]) {
      await page.locator(`[data-focus="check:${name}"]`).focus();
      await page.keyboard.press("Space");
    }
    await tabUntil(page, "next");
    await page.keyboard.press("Enter");
    await settled(page);
    assert.deepEqual(service.acts(), [{ Action: "start", Battery: true, Backup: true, PhotoTaken: true }]);
  });

  it("the focus comes back to the pressed control when the screen stays", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Targets: cards(4) }));
    await tabUntil(page, "refresh");
    await page.keyboard.press("Enter");
    await settled(page);
    assert.equal(service.count("Act"), 1);
    assert.equal(await focused(page), "refresh");
    await tabUntil(page, "more.cards");
    await page.keyboard.press("Enter");
    assert.equal(await page.locator(".card").count(), 1);
    // The pressed button is now disabled: reading starts again at the content.
    assert.equal(await focused(page), "main");
  });

  it("a new screen moves the focus to its heading", async (t) => {
    const { page, service } = await open(t, view({ State: "welcome" }));
    service.onAct = () => view({ State: "start" });
    await tabUntil(page, "welcome.begin");
    await page.keyboard.press("Enter");
    await settled(page);
    assert.equal(await focused(page), "heading");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), en["start.title"]);
    assert.equal(await page.locator("#announcer").textContent(), en["start.title"]);
  });

  it("the language select keeps the focus across the switch", async (t) => {
    const { page } = await open(t, view({ State: "welcome" }));
    await page.locator("#locale").focus();
    await page.selectOption("#locale", "zh-Hans");
    await settled(page);
    assert.equal(await focused(page), "locale");
  });

  it("radio answers move with the arrow keys and keep the focus", async (t) => {
    const { page } = await open(t, view({ State: "resume", ResumeState: "prepared" }));
    await page.getByLabel(en["resume.notstarted"]).focus();
    await page.keyboard.press("Space");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(page), "radio:installed");
    assert.equal(await page.getByLabel(en["resume.installed"]).isChecked(), true);
    assert.equal(await footer(page, "resume").isEnabled(), true);
  });

  it("a keyboard focus ring is drawn on every kind of control", async (t) => {
    const { page } = await open(t, view({ State: "reconnect", Pass: 3, Completed: 2, Targets: cards(4) }));
    await box(page, "reconnect.step.photo").check();
    for (const key of ["locale", "check:shot", "check:connected", "help"]) {
      await tabUntil(page, key);
      const ring = await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return [s.outlineStyle, s.outlineWidth, s.outlineColor];
      });
      assert.deepEqual(ring, ["solid", "3px", "rgb(35, 107, 147)"], key);
    }
  });
});

describe("dialogs", () => {
  it("take the focus, keep it inside, close on Escape and give it back", async (t) => {
    const { page } = await open(t, view({ State: "review" }));
    await tabUntil(page, "details");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: en.details });
    await dialog.waitFor();
    assert.equal(await focused(page), "close");
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => !!document.activeElement.closest("dialog")), true, key);
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await focused(page), "details");
  });

  it("are described by their text", async (t) => {
    const { page } = await open(t, view({ State: "shutter", Pass: 2 }));
    await inContent(page, "shutter.no").click();
    const dialog = page.getByRole("dialog", { name: en["shutter.retry.title"] });
    const described = await dialog.evaluate((d) => document.getElementById(d.getAttribute("aria-describedby")).textContent);
    assert.equal(described, en["shutter.retry.body"]);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await focused(page), "shutter.no");
  });
});

describe("names", () => {
  const screens = ["start", "review", "prepared", "camera", "shutter", "recovery", "reconnect"];
  for (const state of screens) {
    it(`every box on ${state} has a label`, async (t) => {
      const { page } = await open(t, view({ State: state, Pass: state === "reconnect" ? 3 : 1, Completed: state === "reconnect" ? 2 : 0 }));
      const unnamed = await page.locator("input, select").evaluateAll((els) =>
        els.filter((e) => e.labels.length === 0 || e.labels[0].textContent.trim() === "").map((e) => e.outerHTML));
      assert.deepEqual(unnamed, []);
      assert.ok(await page.locator("input, select").count() > 1);
    });
  }

  it("the busy page is marked busy and says what it waits for", async (t) => {
    const { page, service } = await open(t, view({ State: "review", FirstWrite: false }));
    const release = service.holdNextAct();
    await footer(page, "prepare.version", { version: "V1.1.6A" }).click();
    await page.locator('#app[aria-busy="true"]').waitFor();
    assert.match(await page.locator("#announcer").textContent(), new RegExp(en["busy.title"]));
    assert.equal(await page.locator("#announcer").getAttribute("aria-live"), "polite");
    release();
    await settled(page);
  });
});

// Contrast of every readable text against the colour behind it (WCAG: 4.5
// for body text), and of the focus ring against the page (3).
function contrastProblems() {
  const parse = (c) => {
    const n = c.match(/[\d.]+/g).map(Number);
    return { r: n[0], g: n[1], b: n[2], a: n.length > 3 ? n[3] : 1 };
  };
  const lum = ({ r, g, b }) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const behind = (el) => {
    for (; el; el = el.parentElement) {
      const c = parse(getComputedStyle(el).backgroundColor);
      if (c.a > 0) return c;
    }
    return { r: 255, g: 255, b: 255, a: 1 };
  };
  const problems = [];
  for (const el of document.querySelectorAll("#app *")) {
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== "");
    if (!own || el.closest(":disabled, .visually-hidden, .locale-label") || el.getClientRects().length === 0) continue;
    const r = ratio(parse(getComputedStyle(el).color), behind(el));
    if (r < 4.5) problems.push(`${el.className || el.tagName} ${r.toFixed(2)}`);
  }
  const ring = ratio({ r: 35, g: 107, b: 147 }, behind(document.querySelector("main")));
  if (ring < 3) problems.push(`focus ring ${ring.toFixed(2)}`);
  return problems;
}

describe("contrast", () => {
  const screens = [
    { State: "review", Demo: true, Observed: "V1.1.3", Pass: 3, Progress: { Current: 3, Completed: 2, Total: 5, Version: "V1.2.0" } },
    { State: "review", Mismatch: true, Observed: "V1.1.3", Expected: "V1.1.6A", Inspect: true },
    { State: "select", Targets: cards(4), Readonly: false },
    { State: "complete", Notice: "report.saved", Progress: { Current: 5, Completed: 5, Total: 5, Version: "V1.2.4" } },
    { State: "camera" },
    { State: "error", Error: "space" },
  ];
  for (const fields of screens) {
    it(`is enough on ${fields.State}${fields.Mismatch ? " with a mismatch" : ""}`, async (t) => {
      const { page } = await open(t, view(fields));
      assert.deepEqual(await page.evaluate(contrastProblems), []);
    });
  }
});

describe("graphical contrast", () => {
  it("steps not yet started are outlined at 3:1 at least", async (t) => {
    const { page } = await open(t, view({ State: "camera" }));
    const ratios = await page.locator(".update-step.next .step-marker").evaluateAll((markers) => {
      const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
      const lum = (c) => {
        const [r, g, b] = rgb(c).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      return markers.map((m) => {
        const [a, b] = [lum(getComputedStyle(m).borderTopColor), lum(getComputedStyle(m).backgroundColor)].sort((x, y) => y - x);
        return (a + 0.05) / (b + 0.05);
      });
    });
    assert.equal(ratios.length, 4);
    for (const r of ratios) assert.ok(r >= 3, `border contrast ${r.toFixed(2)}`);
  });
});

describe("motion", () => {
  it("with reduced motion the busy bar is a still, full-width stripe", async (t) => {
    const { page, service } = await open(t, view({ State: "review", FirstWrite: false }));
    await page.emulateMedia({ reducedMotion: "reduce" });
    const release = service.holdNextAct();
    await footer(page, "prepare.version", { version: "V1.1.6A" }).click();
    const bar = page.getByRole("progressbar");
    await bar.waitFor();
    const [animation, stripe, width] = await bar.evaluate((b) => {
      const s = getComputedStyle(b, "::before");
      return [s.animationName, s.width, getComputedStyle(b).width];
    });
    assert.equal(animation, "none");
    assert.equal(stripe, width);
    release();
    await settled(page);
  });
});
