// The content of each screen: texts, boxes and dialogs.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, texts, footerButtons } from "./lib/page.js";
import { view, card, photo } from "./lib/views.js";
import { browserPerFile, en, fill, footer, inContent, box, heading } from "./lib/open.js";

const open = browserPerFile();
const paragraphs = (page) => page.locator("main > p:not(.mode)").evaluateAll((ps) => ps.map((p) => [p.className, p.textContent]));
const dialog = (page) => page.getByRole("dialog");

describe("welcome and start", () => {
  it("welcome", async (t) => {
    const { page } = await open(t, view({ State: "welcome" }));
    assert.equal(await heading(page), en["welcome.title"]);
    assert.deepEqual(await paragraphs(page), [["", en["welcome.body"]]]);
    assert.deepEqual(await texts(footerButtons(page)), [en["welcome.begin"]]);
    assert.equal(await footer(page, "welcome.begin").getAttribute("class"), "primary");
  });

  it("start", async (t) => {
    const { page } = await open(t, view({ State: "start" }));
    assert.equal(await heading(page), en["start.title"]);
    assert.deepEqual(await paragraphs(page), [["", en["start.photo"]], ["muted", en.preserve]]);
    assert.deepEqual(await texts(page.locator(".checks .check span")), [en["start.battery"], en["start.backup"], en["start.photoTaken"]]);
  });
});

describe("review", () => {
  it("shows the photo, the card and the card check", async (t) => {
    const { page } = await open(t, view({ State: "review", Pass: 3, FirstWrite: false, Observed: "V1.1.6A" }));
    assert.equal(await heading(page), fill("review.version", { version: "V1.2.0" }));
    assert.deepEqual(await paragraphs(page), [
      ["", fill("photo.started", { model: "KV270", version: "V1.1.3" })],
      ["notice", fill("photo.observed", { version: "V1.1.6A" })],
      ["", fill("card.line", { label: "CARD1", free: "1.12 GiB" })],
      ["notice", en["status.checked"]],
    ]);
    assert.equal(await page.locator(".row .filename").textContent(), "PHOTO_0042.JPG");
  });

  it("a photo from a scan cut short is flagged beside it, once, as a caution", async (t) => {
    const { page } = await open(t, view({ State: "review", Pass: 5, Notice: "photo.partial" }));
    assert.deepEqual(await paragraphs(page), [
      ["", fill("photo.detected", { model: "KV270", version: "V1.1.3" })],
      ["warning", en["photo.partial"]],
      ["", fill("card.line", { label: "CARD1", free: "1.12 GiB" })],
      ["notice", en["status.checked"]],
    ]);
  });

  it("asks to choose a photo while the card check has not passed", async (t) => {
    const { page } = await open(t, view({ State: "review", Checked: false, Inspect: true, Photo: { ...photo, Model: "", Software: "", Path: "" } }));
    assert.equal(await heading(page), fill("photo.choose.title", { version: "V1.1.6A" }));
    assert.equal(await page.locator(".row .filename").count(), 0);
    assert.deepEqual((await paragraphs(page)).map(([c, text]) => [c, text]), [
      ["", fill("card.line", { label: "CARD1", free: "1.12 GiB" })],
      ["notice", en["inspect.notice"]],
    ]);
  });

  it("a mismatch warns and offers redo as the recommended choice, continue as a plain one", async (t) => {
    const { page } = await open(t, view({ State: "review", Pass: 3, FirstWrite: false, Mismatch: true, Observed: "V1.1.3", Expected: "V1.1.6A" }));
    assert.equal(await page.locator("main .warning").textContent(), fill("photo.mismatch", { observed: "V1.1.3", expected: "V1.1.6A" }));
    assert.equal(await page.locator("main .notice", { hasText: "V1.1.3" }).count(), 0);
    assert.deepEqual(await footerButtons(page).evaluateAll((bs) => bs.map((b) => [b.textContent, b.className])),
      [[en.back, ""], [en.continue, ""], [en.redo, "primary"]]);
  });

  const advanced = [
    [{}, true],
    [{ Recovery: true }, false],
    [{ Inspect: true }, false],
    [{ FirstWrite: false }, false],
  ];
  for (const [fields, shown] of advanced) {
    it(`${JSON.stringify(fields)} ${shown ? "offers" : "does not offer"} advanced recovery`, async (t) => {
      const { page } = await open(t, view({ State: "review", ...fields }));
      assert.equal(await inContent(page, "advanced").count(), shown ? 1 : 0);
    });
  }

  it("details show the photo and the card", async (t) => {
    const { page } = await open(t, view({ State: "review", Target: card(1, { Path: "E:\\", FS: "FAT32", Capacity: 1610612736, Available: 1073741823 }) }));
    await inContent(page, "details").click();
    assert.equal(await dialog(page).locator("h2").textContent(), en.details);
    assert.equal(await dialog(page).locator("pre").textContent(), [
      fill("photo.meta", { make: "Quellmark", model: "KV270", version: "V1.1.3", file: "PHOTO_0042.JPG" }),
      fill("card.meta", { label: "CARD1", capacity: "1.50 GiB", path: "E:\\", fs: "FAT32", free: "1024.00 MiB" }),
    ].join("\n\n"));
  });

  it("after an install, details show the newest photo the check read, not the first", async (t) => {
    const newest = { ...view().Photo, Path: "/media/CARD1/DCIM/100QMARK/PHOTO_0077.JPG", Software: "V1.1.6A" };
    const { page } = await open(t, view({ State: "review", Pass: 3, Completed: 2, Mismatch: true, Observed: "V1.1.6A", NewestPhoto: newest }));
    await inContent(page, "details").click();
    const shown = await dialog(page).locator("pre").textContent();
    assert.ok(shown.startsWith(fill("photo.meta", { make: "Quellmark", model: "KV270", version: "V1.1.6A", file: "PHOTO_0077.JPG" })), shown);
  });

  it("dialogs are set in the page's text font; only file names, paths and versions are monospaced", async (t) => {
    const { page } = await open(t, view({ State: "review" }));
    const font = (locator) => locator.evaluate((el) => getComputedStyle(el).fontFamily);
    const pageFont = await font(page.locator("main h1"));
    await inContent(page, "details").click();
    assert.equal(await font(dialog(page).locator("pre")), pageFont);
    const mono = dialog(page).locator("pre .mono");
    assert.deepEqual(await texts(mono), ["V1.1.3", "PHOTO_0042.JPG", "/media/CARD1"]);
    for (const family of await mono.evaluateAll((els) => els.map((e) => getComputedStyle(e).fontFamily))) {
      assert.match(family, /monospace/);
    }
    await dialog(page).getByRole("button", { name: en.close }).click();
    await open(t, view({ State: "shutter", Pass: 2 })).then(async ({ page: other }) => {
      await inContent(other, "shutter.no").click();
      assert.equal(await font(dialog(other).locator("p")), pageFont);
    });
  });

  it("details without photo facts show the card alone", async (t) => {
    const { page } = await open(t, view({ State: "review", Photo: { ...photo, Model: "", Software: "" } }));
    await inContent(page, "details").click();
    assert.equal(await dialog(page).locator("pre").textContent(),
      fill("card.meta", { label: "CARD1", capacity: "3.73 GiB", path: "/media/CARD1", fs: "FAT32", free: "1.12 GiB" }));
  });

  it("details with nothing known show empty values", async (t) => {
    const { page } = await open(t, view({ State: "review", Photo: {}, Target: {} }));
    await inContent(page, "details").click();
    assert.equal(await dialog(page).locator("pre").textContent(),
      fill("card.meta", { label: "", capacity: "0.00 MiB", path: "", fs: "", free: "0.00 MiB" }));
  });
});

describe("prepared, camera and shutter", () => {
  for (const [platform, body] of [["windows", "eject.manual.body.windows"], ["linux", "eject.manual.body"]]) {
    it(`a manual release on ${platform} explains itself in its words and offers only the confirmation`, async (t) => {
      const { page } = await open(t, view({ State: "prepared", ManualEject: true, WindowPlatform: platform }));
      assert.equal(await heading(page), en["eject.title"]);
      assert.deepEqual(await paragraphs(page), [["", en[body]]]);
      assert.deepEqual(await texts(footerButtons(page)), [en["eject.manual"]]);
      assert.equal(await footer(page, "eject.manual").getAttribute("class"), null);
    });
  }

  it("a failed automatic release warns and offers a retry", async (t) => {
    const { page } = await open(t, view({ State: "prepared", ManualEject: false }));
    assert.deepEqual(await paragraphs(page), [["warning", en["error.eject"]], ["", en["eject.body"]]]);
    assert.deepEqual(await texts(footerButtons(page)), [en["eject.manual"], en["eject.retry"]]);
    assert.equal(await box(page, "eject.check").isChecked(), false);
  });

  for (const [pass, shown] of [[1, true], [2, false], [3, false]]) {
    it(`camera on pass ${pass} ${shown ? "warns" : "does not warn"} against a photo`, async (t) => {
      const { page } = await open(t, view({ State: "camera", Pass: pass }));
      assert.equal(await page.locator("main > p", { hasText: en["camera.nophoto"] }).count(), shown ? 1 : 0);
      assert.equal(await page.locator("main .warning").textContent(), en["camera.warning"]);
      assert.equal(await page.locator("main .muted").textContent(), en["camera.hint.winder"]);
    });
  }

  it("the shutter's no answer opens a dialog and sends nothing", async (t) => {
    const { page, service } = await open(t, view({ State: "shutter", Pass: 2 }));
    await inContent(page, "shutter.no").click();
    assert.equal(await dialog(page).locator("h2").textContent(), en["shutter.retry.title"]);
    assert.equal(await dialog(page).locator("p").textContent(), en["shutter.retry.body"]);
    await dialog(page).getByRole("button", { name: en.close }).click();
    await dialog(page).waitFor({ state: "detached" });
    assert.equal(service.count("Act"), 0);
  });
});

describe("complete and current", () => {
  it("complete with the observed release and the presets hint", async (t) => {
    const { page } = await open(t, view({ State: "complete", IsLatest: true, Observed: "V1.2.4" }));
    assert.deepEqual(await paragraphs(page), [
      ["", en["complete.body"]],
      ["notice", fill("photo.observed", { version: "V1.2.4" })],
      ["", en["complete.presets"]],
    ]);
    assert.deepEqual(await texts(footerButtons(page)), [en.report, en.close]);
  });

  it("complete without them", async (t) => {
    const { page } = await open(t, view({ State: "complete" }));
    assert.deepEqual(await paragraphs(page), [["", en["complete.body"]]]);
  });

  it("current", async (t) => {
    const { page } = await open(t, view({ State: "current" }));
    assert.equal(await heading(page), en["current.title"]);
    assert.deepEqual(await texts(footerButtons(page)), [en["current.reinstall"], en.close]);
  });
});

describe("resume", () => {
  const radios = (page) => page.getByRole("radiogroup").locator("label").evaluateAll((ls) =>
    ls.map((l) => [l.querySelector("input").value, l.textContent]));
  const resume = (page) => footer(page, "resume");

  it("a session recorded while preparing says its single answer, which Continue takes", async (t) => {
    const { page, service } = await open(t, view({ State: "resume", ResumeState: "preparing" }));
    assert.deepEqual(await texts(page.locator("main > p:not(.mode)")), [
      en["resume.body"],
      fill("resume.where", { pass: 1, total: 5, version: "V1.1.6A", step: en["select.title"] }),
      en["resume.interrupted"],
    ]);
    assert.equal(await page.getByRole("radio").count(), 0);
    assert.equal(await resume(page).isEnabled(), true);
    await press(page, resume(page));
    assert.deepEqual(service.acts(), [{ Action: "resume", Value: "notstarted", Confirm: false }]);
  });

  const answers = [["resume.notstarted", "notstarted", false], ["resume.installed", "installed", true]];
  for (const [key, value, confirm] of answers) {
    it(`a prepared session answered "${value}" sends Confirm ${confirm}`, async (t) => {
      const { page, service } = await open(t, view({ State: "resume", ResumeState: "prepared" }));
      assert.deepEqual(await radios(page), [["notstarted", en["resume.notstarted"]], ["installed", en["resume.installed"]]]);
      assert.equal(await resume(page).isDisabled(), true);
      await page.getByLabel(en[key]).check();
      assert.equal(await page.getByLabel(en[key]).isChecked(), true);
      await press(page, resume(page));
      assert.deepEqual(service.acts(), [{ Action: "resume", Value: value, Confirm: confirm }]);
    });
  }

  it("a later answer replaces the earlier one", async (t) => {
    const { page, service } = await open(t, view({ State: "resume", ResumeState: "prepared" }));
    await page.getByLabel(en["resume.installed"]).check();
    await page.getByLabel(en["resume.notstarted"]).check();
    await press(page, resume(page));
    assert.deepEqual(service.acts(), [{ Action: "resume", Value: "notstarted", Confirm: false }]);
  });

  for (const recorded of ["camera", "reconnect"]) {
    it(`a session recorded in "${recorded}" asks nothing`, async (t) => {
      const { page, service } = await open(t, view({ State: "resume", ResumeState: recorded }));
      assert.equal(await page.getByRole("radio").count(), 0);
      await press(page, resume(page));
      assert.deepEqual(service.acts(), [{ Action: "resume", Value: "", Confirm: false }]);
    });
  }

  it("the answers stay usable while a call runs", async (t) => {
    const { page, service } = await open(t, view({ State: "resume", ResumeState: "prepared", CanReset: true }));
    const release = service.holdNextAct();
    await footer(page, "new").click();
    await page.locator('#app[aria-busy="true"]').waitFor();
    assert.equal(await page.getByRole("radio").first().isEnabled(), true);
    release();
  });

  for (const [canReset, shown] of [[true, [en.back, en.new, en.resume]], [false, [en.back, en.resume]]]) {
    it(`CanReset ${canReset} shows ${shown.join(", ")}`, async (t) => {
      const { page } = await open(t, view({ State: "resume", CanReset: canReset }));
      assert.deepEqual(await texts(footerButtons(page)), shown);
    });
  }
});

describe("error", () => {
  const codes = ["space", "state", "session", "manual_eject", "scan_limit", "unknown"];
  for (const code of codes) {
    it(`code "${code}" shows error.${code}`, async (t) => {
      const { page } = await open(t, view({ State: "error", Error: code, Detail: `${code}: detail` }));
      assert.equal(await heading(page), en["error.title"]);
      assert.deepEqual(await paragraphs(page), [["warning", en[`error.${code}`]], ["", en["error.warning"]]]);
    });
  }

  it("a drive list that could not be read has its own title and no preparation warning", async (t) => {
    const { page } = await open(t, view({ State: "error", Error: "listing", Detail: "listing: : context deadline exceeded" }));
    assert.equal(await heading(page), en["error.listing.title"]);
    assert.deepEqual(await paragraphs(page), [["warning", en["error.listing"]]]);
  });

  // What the card did, when the service names it, stands in for the code's text.
  for (const cause of ["error.card_lost_writes", "error.card_write_protected", "error.card_gone", "error.card_damaged"]) {
    it(`cause ${cause} shows its own words`, async (t) => {
      const { page } = await open(t, view({ State: "error", Error: "verify", Detail: "verify: FW_K7Q2.bin", Cause: cause }));
      assert.ok(en[cause], cause);
      assert.deepEqual(await paragraphs(page), [["warning", en[cause]], ["", en["error.warning"]]]);
    });
  }

  it("details show the fault's full text", async (t) => {
    const { page } = await open(t, view({ State: "error", Error: "conflict", Detail: "conflict: FW_K7Q2.bin" }));
    await inContent(page, "details").click();
    assert.equal(await dialog(page).locator("pre").textContent(), "conflict: FW_K7Q2.bin");
  });
});

describe("guide", () => {
  it("turns its five pages without calls", async (t) => {
    const { page, service } = await open(t, view({ State: "guide" }));
    const pageText = () => page.locator("main p.muted").textContent();
    assert.equal(await footer(page, "previous").isDisabled(), true);
    for (let n = 1; n <= 5; n++) {
      assert.equal(await heading(page), en[`help.${n}.title`]);
      assert.equal(await page.locator("main > p").first().textContent(), en[`help.${n}.body`]);
      assert.equal(await pageText(), fill("page", { page: n, total: 5 }));
      if (n < 5) await footer(page, "help.next").click();
    }
    assert.equal(await footer(page, "help.next").isDisabled(), true);
    await footer(page, "previous").click();
    assert.equal(await heading(page), en["help.4.title"]);
    assert.equal(service.count("Act"), 0);
  });
});
