// Shared set-up of the page test files: one browser per file, one tab per
// test, and locators by catalogue key.
import { before, after } from "node:test";
import { launch } from "./browser.js";
import { openPage } from "./page.js";
import { catalogues } from "./views.js";

export function browserPerFile() {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser.close(); });
  return async function open(t, v, options) {
    const opened = await openPage(browser.context, v, options);
    t.after(() => opened.page.close());
    return opened;
  };
}

export const en = catalogues.en;

export function fill(key, vars = {}, table = en) {
  let out = table[key];
  for (const [k, v] of Object.entries(vars)) out = out.split(`{{${k}}}`).join(String(v));
  return out;
}

export const footer = (page, key, vars) =>
  page.locator(".footer-right").getByRole("button", { name: fill(key, vars), exact: true });
export const inContent = (page, key, vars) =>
  page.locator("main").getByRole("button", { name: fill(key, vars), exact: true });
export const box = (page, key) => page.getByLabel(en[key], { exact: true });
export const heading = (page) => page.locator("main h1").textContent();
