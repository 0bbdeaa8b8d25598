// Opens the page served by the server under test while the test itself
// answers the page's calls to the service, so that any View can be shown and
// every request the page sends can be checked.
import { appWindow, serverUrl } from "./browser.js";
import { inLanguage } from "./views.js";

export const SERVICE = "quellmark/updater/internal/wizard.Service.";

// The run's secret that the fake service hands for the code of a page
// opened with a "#code=..." fragment.
export const PAGE_SECRET = "fedcba9876543210".repeat(4);

export class FakeService {
  constructor(view) {
    this.pageCode = null; // the code a page may trade once for PAGE_SECRET
    this.trades = [];     // the codes offered, in arrival order
    this.view = view;
    this.calls = [];   // { method, arg } in arrival order
    this.http = [];    // raw HTTP requests: { method, headers, body }
    this.onAct = null; // (request, service) -> View, { status }, or undefined for the current view
    this.failSnapshot = false;
    this.held = null;
    this.cardsChanged = false; // CardsChanged's answer: cards came or went since the last listing
  }

  // The next Act call waits until the returned function is called, so that
  // a test can look at the page while the call is in flight.
  holdNextAct() {
    let release;
    this.held = new Promise((resolve) => { release = resolve; });
    return release;
  }

  acts() {
    return this.calls.filter((c) => c.method === "Act").map((c) => c.arg);
  }

  count(method) {
    return this.calls.filter((c) => c.method === method).length;
  }

  async answer(method, arg) {
    this.calls.push({ method, arg });
    if (method === "CancelScan") return null;
    if (method === "CardsChanged") return this.cardsChanged;
    if (method === "Snapshot") return this.failSnapshot ? { status: 500 } : this.view;
    if (method !== "Act") return { status: 404 };
    if (this.held) {
      const wait = this.held;
      this.held = null;
      await wait;
    }
    let out = this.onAct ? await this.onAct(arg, this) : undefined;
    if (out === undefined && arg.Action === "locale") out = inLanguage(this.view, arg.Value);
    if (out === undefined) out = this.view;
    if (!out.status) this.view = out;
    return out;
  }
}

// The page's calls as the HTTP form of the bridge makes them. The page's
// signals of its life (POST /window/alive and /window/gone) are recorded
// with the method "window/<what>"; the answer to "close" carries the mark
// after which the updater ends.
async function answerHttp(service, route) {
  const request = route.request();
  const path = new URL(request.url()).pathname;
  const body = request.postData();
  if (path === "/window/secret") {
    const offered = request.headers()["x-quellmark-code"];
    service.trades.push(offered);
    const once = offered === service.pageCode && service.trades.filter((c) => c === offered).length === 1;
    if (!once) return route.fulfill({ status: 403, body: "refused" });
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ Secret: PAGE_SECRET }) });
  }
  if (path.startsWith("/window/")) {
    service.http.push({ method: path.slice(1), headers: request.headers(), body });
    return route.fulfill({ status: 204 });
  }
  const method = path.slice("/api/".length);
  service.http.push({ method, headers: request.headers(), body });
  const arg = method === "Act" ? JSON.parse(body) : undefined;
  const out = await service.answer(method, arg);
  if (out && out.status) return route.fulfill({ status: out.status, body: "refused" });
  const headers = arg && arg.Action === "close" ? { "X-Quellmark-Quit": "1" } : {};
  return route.fulfill({ status: 200, contentType: "application/json", headers, body: JSON.stringify(out) });
}

// A stand-in for the desktop shell's runtime module: calls by full name go
// back to the test, window operations are recorded in window.__qmWindowCalls.
const FAKE_RUNTIME = `
export function call(name, ...args) { return window.__qmCall(name, args); }
const record = (op) => () => { window.__qmWindowCalls.push(op); };
export const currentWindow = {
  minimise: record("minimise"),
  toggleMaximise: record("toggleMaximise"),
  close: record("close"),
  startDrag: record("startDrag"),
};
`;

// A page origin that is not the loopback address makes the page use the
// shell's runtime module; the page's own files still come from the server.
export const SHELL_ORIGIN = "http://shell.test";

async function serveAsShell(page, service) {
  service.shellCalls = [];
  await page.exposeFunction("__qmCall", async (name, args) => {
    service.shellCalls.push({ name, args });
    const method = name.startsWith(SERVICE) ? name.slice(SERVICE.length) : name;
    const out = await service.answer(method, args[0]);
    if (out && out.status) throw new Error("refused");
    return out;
  });
  await page.addInitScript(() => { window.__qmWindowCalls = []; });
  await page.route(`${SHELL_ORIGIN}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === "/shell/runtime.js") {
      return route.fulfill({ status: 200, contentType: "text/javascript", body: FAKE_RUNTIME });
    }
    const response = await route.fetch({ url: new URL(path.slice(1), serverUrl()).href });
    return route.fulfill({ response });
  });
}

// Opens a fresh tab. storage is written to local storage before the first
// load only, so that a reload sees what the page itself stored. fragment is
// added to the page's address (the updater's "#code=..."; the service then
// takes that code once for PAGE_SECRET), which then opens in an application
// window (see appWindow); before is run on the page before it loads; until
// is the load state that opening waits for.
export async function openPage(context, view, { storage = {}, language, shell = false, wait = true, fragment = "", before, until = "load" } = {}) {
  const service = view instanceof FakeService ? view : new FakeService(view);
  const code = /^#code=(.*)$/.exec(fragment);
  if (code) service.pageCode = code[1];
  const page = fragment ? await appWindow(context) : await context.newPage();
  await page.addInitScript(({ storage, language }) => {
    if (window.name !== "qm-opened") {
      window.name = "qm-opened";
      localStorage.clear();
      for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    }
    if (language) Object.defineProperty(navigator, "language", { get: () => language });
  }, { storage, language: language || null });
  if (shell) {
    await serveAsShell(page, service);
    await page.goto(`${SHELL_ORIGIN}/`);
  } else {
    const bridged = (url) => url.pathname.startsWith("/api/") || url.pathname.startsWith("/window/");
    await page.route(bridged, (route) => answerHttp(service, route));
    if (before) await before(page);
    await page.goto(serverUrl() + fragment, { waitUntil: until });
  }
  if (wait) await page.locator("main#main").waitFor();
  return { page, service };
}

// Shows the service's current view as the desktop window's screenshot set
// does after driving the service itself: through the page's one entry for
// its host. Resolves with the state shown.
export function showServiceView(page) {
  return page.evaluate(() => window.refresh());
}

// Resolves once the call in flight has been answered and rendered.
export function settled(page) {
  return page.waitForFunction(() => document.getElementById("app").getAttribute("aria-busy") === "false");
}

// Clicks and waits for the view that the click asked for.
export async function press(page, locator) {
  await locator.click();
  await settled(page);
}

export const footerButtons = (page) => page.locator(".footer-right button");
export const texts = (locator) => locator.evaluateAll((els) => els.map((e) => e.textContent));
