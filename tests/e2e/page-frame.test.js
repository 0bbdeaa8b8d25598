// The frame around every screen: text lookup, title band, mode line,
// progress block, notice, and the start of the page.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { texts, settled, FakeService } from "./lib/page.js";
import { browserPerFile } from "./lib/open.js";
import { view, card, catalogues } from "./lib/views.js";

const open = browserPerFile();

describe("text lookup", () => {
  it("shows a key that the catalogue lacks as the key itself", async (t) => {
    const messages = { ...catalogues.en };
    delete messages["welcome.title"];
    delete messages["welcome.begin"];
    const { page } = await open(t, view({ Messages: messages }));
    assert.equal(await page.locator("main h1").textContent(), "welcome.title");
    assert.equal(await page.locator(".footer-right button").textContent(), "welcome.begin");
  });

  it("treats an empty text as missing", async (t) => {
    const { page } = await open(t, view({ Messages: { ...catalogues.en, "welcome.title": "" } }));
    assert.equal(await page.locator("main h1").textContent(), "welcome.title");
  });

  it("fills every occurrence of a placeholder and leaves unknown ones", async (t) => {
    const messages = { ...catalogues.en, "review.version": "{{version}} / {{version}} / {{other}}" };
    const { page } = await open(t, view({ State: "review", Pass: 3, Messages: messages }));
    assert.equal(await page.locator("main h1").textContent(), "V1.2.0 / V1.2.0 / {{other}}");
  });

  it("never reads placeholder values as markup", async (t) => {
    const { page } = await open(t, view({ State: "select", Targets: [card(1, { Label: "<b>X</b>" })] }));
    assert.match(await page.locator(".card").textContent(), /^<b>X<\/b> · /);
    assert.equal(await page.locator(".card b").count(), 0);
  });
});

describe("card sizes", () => {
  const cases = [
    [0, "0.00 MiB"],
    [1048576, "1.00 MiB"],
    [1073741823, "1024.00 MiB"],
    [1073741824, "1.00 GiB"],
    [1610612736, "1.50 GiB"],
    [4000000000, "3.73 GiB"],
  ];
  for (const [bytes, shown] of cases) {
    it(`${bytes} bytes read ${shown}`, async (t) => {
      const { page } = await open(t, view({ State: "select", Targets: [card(1, { Capacity: bytes, Device: "E:" })] }));
      assert.equal(await page.locator(".card").textContent(), `CARD1 · ${shown} · E:`);
    });
  }

  it("shows only the last component of the device, with either separator", async (t) => {
    const { page } = await open(t, view({
      State: "select",
      Targets: [card(1, { Device: "/dev/disk/sdb1" }), card(2, { Device: "\\\\.\\PhysicalDrive2" })],
    }));
    const labels = await texts(page.locator(".card"));
    assert.ok(labels[0].endsWith(" · sdb1"), labels[0]);
    assert.ok(labels[1].endsWith(" · PhysicalDrive2"), labels[1]);
  });
});

describe("title band", () => {
  it("names the application and the build", async (t) => {
    const { page } = await open(t, view());
    assert.equal(await page.locator(".titlebar .app-name").textContent(), "Quellmark Firmware Updater");
    assert.equal(await page.locator(".titlebar .build-info").textContent(), "Build 20261103");
    assert.equal(await page.title(), "Quellmark Firmware Updater");
    assert.equal(await page.getAttribute("html", "lang"), "en");
  });

  it("marks a development build", async (t) => {
    const { page } = await open(t, view({ BuildDate: "dev" }));
    assert.equal(await page.locator(".build-info").textContent(), "development build");
  });

  it("takes the document title from the view", async (t) => {
    const { page } = await open(t, view({ WindowTitle: "Another title" }));
    assert.equal(await page.title(), "Another title");
  });

  it("offers both languages under a label bound to the select", async (t) => {
    const { page } = await open(t, view());
    const select = page.getByLabel("Language");
    assert.equal(await select.getAttribute("id"), "locale");
    assert.deepEqual(await texts(select.locator("option")), ["English", "简体中文"]);
    assert.deepEqual(await select.locator("option").evaluateAll((o) => o.map((e) => e.value)), ["en", "zh-Hans"]);
    assert.equal(await select.inputValue(), "en");
  });

  it("switching language stores the choice and asks the service", async (t) => {
    const { page, service } = await open(t, view());
    await page.selectOption("#locale", "zh-Hans");
    await settled(page);
    assert.deepEqual(service.acts().at(-1), { Action: "locale", Value: "zh-Hans" });
    assert.equal(await page.evaluate(() => localStorage.getItem("quellmark-locale")), "zh-Hans");
    assert.equal(await page.getAttribute("html", "lang"), "zh-Hans");
    assert.equal(await page.locator("main h1").textContent(), catalogues["zh-Hans"]["welcome.title"]);
    assert.equal(await page.locator("#locale").inputValue(), "zh-Hans");
  });

  // Only a window the page drives gets buttons from it: a browser's tab or
  // window has its own, and dead ones beside them would only puzzle.
  it("draws three caption buttons in the desktop window, none in a browser tab or on darwin", async (t) => {
    const { page } = await open(t, view(), { shell: true });
    const buttons = page.locator(".window-controls .caption-button");
    assert.deepEqual(await buttons.evaluateAll((b) => b.map((e) => [e.classList[1], e.getAttribute("aria-label"), e.title, e.disabled])), [
      ["minimize", "Minimize window", "Minimize window", false],
      ["maximize", "Maximize or restore window", "Maximize or restore window", false],
      ["close", "Close window", "Close window", false],
    ]);
    const { page: tab } = await open(t, view());
    assert.equal(await tab.locator("main h1").textContent(), catalogues.en["welcome.title"]);
    assert.equal(await tab.locator(".window-controls").count(), 0);
    const { page: mac } = await open(t, view({ WindowPlatform: "darwin" }), { shell: true });
    assert.equal(await mac.locator(".window-controls").count(), 0);
    assert.equal(await mac.locator("#app").getAttribute("data-platform"), "darwin");
  });
});

describe("mode line", () => {
  const cases = [
    [{ Readonly: true, Inspect: true, Demo: true }, "Read-only preview"],
    [{ Inspect: true, Demo: true }, "Inspection only"],
    [{ Demo: true }, "Demo · Simulated camera"],
    [{}, null],
  ];
  for (const [fields, shown] of cases) {
    it(`${JSON.stringify(fields)} shows ${shown}`, async (t) => {
      const { page } = await open(t, view(fields));
      const mode = page.locator("main p.mode");
      if (shown === null) assert.equal(await mode.count(), 0);
      else assert.equal(await mode.textContent(), shown);
    });
  }
});

describe("progress block", () => {
  const steps = (page) => page.locator(".update-steps li").evaluateAll((items) => items.map((li) => ({
    status: [...li.classList].filter((c) => c !== "update-step").join(" "),
    name: li.getAttribute("aria-label"),
    marker: li.querySelector(".step-marker").textContent,
    tick: li.querySelector(".step-marker svg path") ? li.querySelector(".step-marker svg path").getAttribute("d") : null,
    current: li.getAttribute("aria-current"),
  })));

  it("shows each pass as done, current or next", async (t) => {
    const { page } = await open(t, view({ State: "review", Progress: { Current: 3, Completed: 2, Total: 5, Version: "V1.2.0" } }));
    assert.equal(await page.locator(".update-progress .step-count").textContent(), "Update 3 of 5");
    assert.equal(await page.locator(".update-progress .step-version").textContent(), "V1.2.0");
    assert.equal(await page.locator(".update-steps").getAttribute("aria-label"), "Update progress");
    assert.deepEqual(await steps(page), [
      { status: "done", name: "Update 1 of 5: Complete", marker: "", tick: "m3 8 3 3 7-7", current: null },
      { status: "done", name: "Update 2 of 5: Complete", marker: "", tick: "m3 8 3 3 7-7", current: null },
      { status: "current", name: "Update 3 of 5: Current update", marker: "3", tick: null, current: "step" },
      { status: "next", name: "Update 4 of 5: Not started", marker: "4", tick: null, current: null },
      { status: "next", name: "Update 5 of 5: Not started", marker: "5", tick: null, current: null },
    ]);
    assert.equal(await page.locator(".step-marker").first().getAttribute("aria-hidden"), "true");
  });

  const headings = [
    [{ Current: 5, Completed: 5, Total: 5, Version: "V1.2.4" }, "5 updates complete"],
    [{ Current: 1, Completed: 1, Total: 1, Version: "V1.2.4" }, "1 update complete"],
    // A camera that needs only the last update: numbered as the guide does.
    [{ Current: 1, Completed: 0, Total: 1, Version: "V1.2.4" }, "Update 5 of 5"],
  ];
  for (const [progress, heading] of headings) {
    it(`reads "${heading}" for ${JSON.stringify(progress)}`, async (t) => {
      const { page } = await open(t, view({ State: "complete", Progress: progress }));
      assert.equal(await page.locator(".step-count").textContent(), heading);
    });
  }

  const shownOn = [
    ["welcome", false], ["start", false], ["current", false], ["recovery", false],
    ["select", true], ["review", true], ["camera", true], ["error", true], ["guide", true], ["resume", true],
  ];
  for (const [state, shown] of shownOn) {
    it(`is ${shown ? "shown" : "left out"} on ${state}`, async (t) => {
      const { page } = await open(t, view({ State: state }));
      assert.equal(await page.locator(".update-progress").count(), shown ? 1 : 0);
    });
  }

  it("stays on the checklist in the middle of an update, where it names the update at hand", async (t) => {
    const { page } = await open(t, view({
      State: "start", Pass: 3, Completed: 2, Progress: { Current: 3, Completed: 2, Total: 5, Version: "V1.2.0" },
    }));
    assert.equal(await page.locator(".update-progress .step-count").textContent(), "Update 3 of 5");
    assert.deepEqual((await steps(page)).map((s) => s.status), ["done", "done", "current", "next", "next"]);
  });

  it("numbers a camera's updates as the guide does, those it had before shown as such", async (t) => {
    const { page } = await open(t, view({
      State: "review", Pass: 4, Photo: { ...view().Photo, Software: "V1.2.0" },
      Progress: { Current: 1, Completed: 0, Total: 2, Version: "V1.2.1D" },
    }));
    assert.equal(await page.locator(".update-progress .step-count").textContent(), "Update 4 of 5");
    assert.equal(await page.locator(".update-progress .step-version").textContent(), "V1.2.1D");
    assert.deepEqual((await steps(page)).map((s) => [s.status, s.name]), [
      ["earlier", "Update 1 of 5: Already on the camera"],
      ["earlier", "Update 2 of 5: Already on the camera"],
      ["earlier", "Update 3 of 5: Already on the camera"],
      ["current", "Update 4 of 5: Current update"],
      ["next", "Update 5 of 5: Not started"],
    ]);
  });

  it("is left out when there is no route", async (t) => {
    const { page } = await open(t, view({ State: "review", Progress: { Current: 0, Completed: 0, Total: 0, Version: "" } }));
    assert.equal(await page.locator(".update-progress").count(), 0);
  });
});

describe("notice", () => {
  it("shows the notice key's text last in the content area", async (t) => {
    const { page } = await open(t, view({ State: "complete", Notice: "report.saved" }));
    const last = page.locator("main > :last-child");
    assert.equal(await last.getAttribute("class"), "notice");
    assert.equal(await last.textContent(), catalogues.en["report.saved"]);
  });
});

describe("start of the page", () => {
  const choices = [
    [{ storage: { "quellmark-locale": "zh-Hans" } }, "zh-Hans"],
    [{ storage: { "quellmark-locale": "en" }, language: "zh-CN" }, null],
    [{ language: "zh" }, "zh-Hans"],
    [{ language: "ZH-cn" }, "zh-Hans"],
    [{ language: "zh-SG" }, "zh-Hans"],
    [{ language: "zh-Hans" }, "zh-Hans"],
    [{ language: "zh-TW" }, null],
    [{ language: "zh-Hant" }, null],
    [{ language: "zh-HK" }, null],
    [{ language: "en-US" }, null],
  ];
  for (const [options, asked] of choices) {
    it(`${JSON.stringify(options)} ${asked ? "asks for " + asked : "keeps English"}`, async (t) => {
      const { page, service } = await open(t, view(), options);
      const locales = service.acts().filter((a) => a.Action === "locale");
      assert.deepEqual(locales, asked ? [{ Action: "locale", Value: asked }] : []);
      assert.equal(await page.getAttribute("html", "lang"), asked || "en");
    });
  }

  it("does not ask when the service already speaks the stored language", async (t) => {
    const { service } = await open(t, view({ Locale: "zh-Hans" }), { storage: { "quellmark-locale": "zh-Hans" } });
    assert.deepEqual(service.acts(), []);
    assert.equal(service.count("Snapshot"), 1);
  });

  it("shows the fixed failure text when the service cannot be reached, and does not retry", async (t) => {
    const service = new FakeService(view());
    service.failSnapshot = true;
    const { page } = await open(t, service, { wait: false });
    await page.locator("#app main p").waitFor();
    assert.equal(await page.locator("#app main h1").textContent(), "Quellmark");
    assert.equal(await page.locator("#app main p").textContent(),
      "Unable to start the updater. Please close and reopen it. / 无法启动更新工具，请关闭后重新打开。");
    assert.equal(await page.locator("#app").getAttribute("aria-busy"), "false");
    assert.equal(service.count("Snapshot"), 1);
    assert.equal(await page.locator("footer, .titlebar").count(), 0);
  });
});
