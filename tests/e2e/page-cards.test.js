// The card list of the select and reconnect screens: paging three cards at a
// time, and the photo confirmations after the shutter passes.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { press, texts, footerButtons } from "./lib/page.js";
import { view, card, cards } from "./lib/views.js";
import { browserPerFile, en, fill, footer, inContent, box, heading } from "./lib/open.js";

const open = browserPerFile();
const labels = (page) => texts(page.locator(".card-list .card"));
const pagerText = (page) => page.locator(".pager span").textContent();

describe("following the cable", () => {
  // The service says cards came or went; the page lists them again with
  // "list" (never "connect", which plugs in the demo's camera), on both lists.
  for (const State of ["select", "reconnect"]) {
    it(`${State}: a card plugged in and pulled out shows without Refresh`, async (t) => {
      const { page, service } = await open(t, view({ State, Targets: [] }));
      let plugged = cards(1);
      service.onAct = (request, s) => {
        if (request.Action !== "list") return undefined;
        s.cardsChanged = false;
        return view({ State, Targets: plugged });
      };
      service.cardsChanged = true;
      await page.locator(".card-list .card").waitFor();
      assert.deepEqual((await labels(page)).map((l) => l.split(" ")[0]), ["CARD1"]);
      plugged = [];
      service.cardsChanged = true;
      await page.locator(".card-list .card").waitFor({ state: "detached" });
      assert.equal(await page.locator(".card-list p").textContent(), en.empty);
      assert.deepEqual(service.acts(), [{ Action: "list" }, { Action: "list" }]);
    });
  }

  it("no listing while a step runs; it follows once the step is over", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Targets: cards(1) }));
    const release = service.holdNextAct();
    service.onAct = (request, s) => {
      if (request.Action === "list") s.cardsChanged = false;
      return view({ State: "select", Targets: request.Action === "list" ? cards(2) : cards(1) });
    };
    await page.locator(".card").first().click();
    service.cardsChanged = true;
    const asked = service.count("CardsChanged");
    // Two of the page's rounds pass while the step is held.
    await page.waitForTimeout(4500);
    assert.equal(service.count("CardsChanged"), asked);
    release();
    await page.locator(".card-list .card").nth(1).waitFor();
    assert.deepEqual(service.acts(), [{ Action: "select", Index: 0 }, { Action: "list" }]);
  });
});

describe("paging", () => {
  it("four cards make two pages; the fourth card alone sends index 3", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Targets: cards(4) }));
    assert.equal((await labels(page)).length, 3);
    assert.equal(await pagerText(page), fill("page", { page: 1, total: 2 }));
    assert.equal(await inContent(page, "previous").isDisabled(), true);
    await inContent(page, "more.cards").click();
    assert.equal(service.count("Act"), 0);
    const shown = await labels(page);
    assert.equal(shown.length, 1);
    assert.ok(shown[0].startsWith("CARD4 · "), shown[0]);
    assert.equal(await pagerText(page), fill("page", { page: 2, total: 2 }));
    assert.equal(await inContent(page, "more.cards").isDisabled(), true);
    assert.equal(await inContent(page, "previous").isEnabled(), true);
    await press(page, page.locator(".card"));
    assert.deepEqual(service.acts(), [{ Action: "select", Index: 3 }]);
  });

  it("a card without a label is named in words, on the list and on the check", async (t) => {
    const unnamed = card(1, { Label: "", Device: "Q:", Capacity: 31914983424 });
    const { page } = await open(t, view({ State: "select", Targets: [unnamed] }));
    assert.deepEqual(await labels(page), [`${en["card.unnamed"]} · 29.72 GiB · Q:`]);
    const review = await open(t, view({ State: "review", Target: unnamed }));
    assert.equal(await review.page.locator("main p", { hasText: en["card.unnamed"] }).count(), 1);
  });

  const counts = [[0, 0, false], [1, 1, false], [3, 3, false], [4, 3, true], [6, 3, true], [7, 3, true]];
  for (const [count, first, pager] of counts) {
    it(`${count} cards show ${first} on the first page ${pager ? "with" : "without"} a pager`, async (t) => {
      const { page } = await open(t, view({ State: "select", Targets: cards(count) }));
      assert.equal((await labels(page)).length, first);
      assert.equal(await page.locator(".pager").count(), pager ? 1 : 0);
      if (count === 0) assert.equal(await page.locator(".card-list p").textContent(), en.empty);
    });
  }

  it("seven cards: pages of 3, 3 and 1, indices counted over the whole list", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Targets: cards(7) }));
    await inContent(page, "more.cards").click();
    assert.equal(await pagerText(page), fill("page", { page: 2, total: 3 }));
    assert.deepEqual((await labels(page)).map((l) => l.split(" ")[0]), ["CARD4", "CARD5", "CARD6"]);
    assert.equal(await inContent(page, "more.cards").isEnabled(), true);
    await inContent(page, "more.cards").click();
    assert.equal(await inContent(page, "more.cards").isDisabled(), true);
    await inContent(page, "previous").click();
    await press(page, page.locator(".card").nth(2));
    assert.deepEqual(service.acts(), [{ Action: "select", Index: 5 }]);
  });

  it("a new state starts on the first page again; the same state keeps the page", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Targets: cards(4) }));
    await inContent(page, "more.cards").click();
    await press(page, footer(page, "refresh"));
    assert.equal(await pagerText(page), fill("page", { page: 2, total: 2 }));
    service.onAct = () => view({ State: "reconnect", Pass: 2, Targets: cards(4) });
    await press(page, footer(page, "refresh"));
    assert.equal(await pagerText(page), fill("page", { page: 1, total: 2 }));
  });

  it("a refresh that returns fewer cards shows the last page that still exists", async (t) => {
    const { page, service } = await open(t, view({ State: "select", Targets: cards(4) }));
    await inContent(page, "more.cards").click();
    service.onAct = () => view({ State: "select", Targets: cards(2) });
    await press(page, footer(page, "refresh"));
    assert.equal((await labels(page)).length, 2);
    assert.equal(await page.locator(".pager").count(), 0);
  });
});

describe("select and reconnect", () => {
  it("select has back and refresh; reconnect only refresh", async (t) => {
    const { page } = await open(t, view({ State: "select" }));
    assert.deepEqual(await texts(footerButtons(page)), [en.back, en.refresh]);
    assert.equal(await heading(page), en["select.title"]);
    assert.equal(await page.locator("main > p").first().textContent(), en["select.body"]);
    const { page: again } = await open(t, view({ State: "reconnect", Pass: 2, Completed: 1, Demo: true, Targets: [] }));
    assert.deepEqual(await texts(footerButtons(again)), [en["demo.connect"]]);
    assert.equal(await heading(again), en["reconnect.title"]);
  });

  const photoNeeded = [[0, false], [1, false], [2, true], [4, true]];
  for (const [completed, needed] of photoNeeded) {
    it(`reconnect after ${completed} completed passes ${needed ? "asks" : "does not ask"} for a new photo`, async (t) => {
      const { page } = await open(t, view({ State: "reconnect", Pass: completed + 1, Completed: completed }));
      assert.equal(await page.locator("main > p").nth(0).textContent(),
        en[needed ? "reconnect.photo.body" : "reconnect.body"]);
      assert.equal(await box(page, "reconnect.step.photo").count(), needed ? 1 : 0);
      assert.equal(await page.locator(".card").isEnabled(), !needed);
    });
  }

  it("cards wait for both confirmations; ticking connected lists the cards at once", async (t) => {
    const { page, service } = await open(t, view({ State: "reconnect", Pass: 3, Completed: 2, Targets: [] }));
    service.onAct = (r) => (r.Action === "connect" ? view({ State: "reconnect", Pass: 3, Completed: 2, Targets: cards(2) }) : undefined);
    await box(page, "reconnect.step.connected").check();
    await page.locator(".card").first().waitFor();
    assert.deepEqual(service.acts(), [{ Action: "connect" }]);
    assert.equal(await box(page, "reconnect.step.connected").isChecked(), true);
    assert.deepEqual(await page.locator(".card").evaluateAll((bs) => bs.map((b) => b.disabled)), [true, true]);
    await box(page, "reconnect.step.photo").check();
    assert.deepEqual(await page.locator(".card").evaluateAll((bs) => bs.map((b) => b.disabled)), [false, false]);
    await box(page, "reconnect.step.connected").uncheck();
    assert.deepEqual(await page.locator(".card").evaluateAll((bs) => bs.map((b) => b.disabled)), [true, true]);
    assert.deepEqual(service.acts(), [{ Action: "connect" }]);
    await box(page, "reconnect.step.connected").check();
    await press(page, page.locator(".card").nth(1));
    assert.deepEqual(service.acts().map((a) => a.Action), ["connect", "connect", "select"]);
    assert.deepEqual(service.acts()[2], { Action: "select", Index: 1 });
  });
});
