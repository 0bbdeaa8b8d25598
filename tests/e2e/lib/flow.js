// The whole demo update, V1.1.3 to V1.2.4, clicked through as a user would,
// in either language: shared by the preview server's test and the Windows
// build's (where the page comes from updater.exe under Wine).
import assert from "node:assert/strict";
import { press, settled } from "./page.js";
import { catalogues } from "./views.js";

export const PASSES = ["V1.1.6A", "V1.1.6A", "V1.2.0", "V1.2.1D", "V1.2.4"];

function fillIn(table, key, vars = {}) {
  let out = table[key];
  for (const [k, v] of Object.entries(vars)) out = out.split(`{{${k}}}`).join(String(v));
  return out;
}

// Locators by catalogue key in `language`.
export function inLanguage(page, language) {
  const table = catalogues[language];
  const fill = (key, vars) => fillIn(table, key, vars);
  const footer = (key, vars) =>
    page.locator(".footer-right").getByRole("button", { name: fill(key, vars), exact: true });
  const box = (key) => page.getByLabel(table[key], { exact: true });
  return {
    table,
    fill,
    footer,
    box,
    heading: () => page.locator("main h1").textContent(),
    // The restart screen tells a release already done (by the updater, or
    // confirmed by the user) instead of asking for it.
    released: async () =>
      (await page.locator("main > p.notice", { hasText: table["camera.released"] }).count()) +
        (await page.locator("main > p.notice", { hasText: table["camera.released.user"] }).count()) ===
      1,
    stepCount: () => page.locator(".step-count").textContent(),
    click: (key, vars) => press(page, footer(key, vars)),
    async tick(...keys) {
      for (const key of keys) await box(key).check();
    },
  };
}

// Picks the language through the page's own select, as a user does.
export async function chooseLanguage(page, language) {
  if ((await page.locator("html").getAttribute("lang")) === language) return;
  await page.selectOption("#locale", language);
  await settled(page);
  await page.locator(`html[lang="${language}"]`).waitFor();
}

// From the restart screen after `pass` to the reconnect screen: the
// restart steps ticked, and after the second pass the shutter test.
// onScreen(), when given, is called on each screen on the way but the first.
export async function restartCamera(ui, pass, onScreen = async () => {}) {
  // A release already done is told as done, with no box to confirm it.
  if (await ui.released()) assert.equal(await ui.box("camera.step.ejected").count(), 0);
  else await ui.tick("camera.step.ejected");
  await ui.tick("camera.step.cable", "camera.step.power", "camera.confirm");
  await ui.click("next");
  if (pass === 2) {
    assert.equal(await ui.heading(), ui.table["shutter.title"]);
    await onScreen();
    await ui.tick("shutter.yes");
    await ui.click("next");
  }
  assert.equal(await ui.heading(), ui.table["reconnect.title"], `reconnect after pass ${pass}`);
  await onScreen();
}

// From the welcome screen of a fresh demo to the complete screen, leaving
// the page there. midway(page), when given, is called on the camera screen
// of the third pass (for a picture of a screen mid-update); onScreen(), on
// every screen on the way, and on each card list once its card is shown.
export async function demoUpdate(page, { language = "en", midway, onScreen = async () => {} } = {}) {
  await chooseLanguage(page, language);
  const ui = inLanguage(page, language);
  const { table, fill } = ui;

  assert.equal(await ui.heading(), table["welcome.title"]);
  assert.equal(await page.locator("main .mode").textContent(), table.demo);
  await onScreen();
  await ui.click("welcome.begin");

  assert.equal(await ui.heading(), table["start.title"]);
  await onScreen();
  await ui.tick("start.battery", "start.backup", "start.photoTaken");
  await ui.click("next");

  assert.equal(await ui.heading(), table["select.title"]);
  await onScreen();
  await ui.click("demo.connect");
  await onScreen();
  await press(page, page.locator(".card").first());

  for (const [i, version] of PASSES.entries()) {
    const pass = i + 1;
    assert.equal(await ui.heading(), fill("review.version", { version }), `review of pass ${pass}`);
    assert.equal(await ui.stepCount(), fill("pass", { pass, total: 5 }));
    await onScreen();
    if (pass === 1) await ui.tick("photo.fresh");
    await ui.click("prepare.version", { version });

    assert.equal(await ui.heading(), table["camera.title"], `restart after pass ${pass}`);
    assert.equal(await page.locator("main > p", { hasText: table["camera.nophoto"] }).count(), pass === 1 ? 1 : 0);
    assert.equal(await ui.released(), true, `release told after pass ${pass}`);
    await onScreen();
    if (pass === 3 && midway) await midway(page);
    await restartCamera(ui, pass, onScreen);
    if (pass >= 2) {
      // A new photo must confirm the release: the cards wait for both boxes.
      await ui.tick("reconnect.step.photo");
      await ui.box("reconnect.step.connected").check();
      await settled(page);
    } else {
      await ui.click("demo.connect");
    }
    await onScreen();
    await press(page, page.locator(".card").first());
  }

  assert.equal(await ui.heading(), table["complete.title"]);
  assert.equal(await ui.stepCount(), fill("progress.complete", { total: 5 }));
  assert.equal(await page.locator("main .notice").first().textContent(), fill("photo.observed", { version: "V1.2.4" }));
  return ui;
}
