// Shared set-up of the page test files: one browser per file, one tab per
// test, and locators by catalogue key.
import { before, after } from "node:test";
import { launch, serverUrl } from "./browser.js";
import { openPage } from "./page.js";
import { catalogues } from "./views.js";

// The file's browser, launched before its first test and closed after its last.
function launchPerFile() {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser.close(); });
  return () => browser;
}

// open(t, view, options): the page on a fake service (openPage).
export function browserPerFile() {
  const browser = launchPerFile();
  return async function open(t, v, options) {
    const opened = await openPage(browser().context, v, options);
    t.after(() => opened.page.close());
    return opened;
  };
}

// visit(t, url): the page of a real server, the runner's when no url is given.
export function visitPerFile() {
  const browser = launchPerFile();
  return async function visit(t, url = serverUrl()) {
    const page = await browser().context.newPage();
    t.after(() => page.close());
    await page.goto(url);
    await page.locator("main#main").waitFor();
    return page;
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
