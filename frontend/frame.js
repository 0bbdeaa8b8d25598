// @ts-check
// The frame every screen shares: the title band with the language choice and
// the window's caption buttons, the mode line, the progress block and the
// footer.
import { state, currentView } from "./state.js";
import { text } from "./text.js";
import { node, group, button, icon } from "./dom.js";
import { info } from "./dialogs.js";

export const LOCALE_KEY = "quellmark-locale";

const LANGUAGES = [
  ["en", "English"],
  ["zh-Hans", "简体中文"],
];

/** @typedef {import("./state.js").NativeWindow} NativeWindow */
/** @typedef {import("./state.js").Controller} Controller */

/** @type {[string, string, string, (w: NativeWindow) => unknown][]} */
const CAPTIONS = [
  ["minimize", "window.minimize", "M3 8h10", (w) => w.minimise()],
  ["maximize", "window.maximize", "M3 3h10v10H3z", (w) => w.toggleMaximise()],
  ["close", "window.close", "m3 3 10 10M13 3 3 13", (w) => w.close()],
];

// Controls inside the band stay ordinary client area: clicks on them neither
// drag nor maximise the window.
const INTERACTIVE = "button, select, label, .window-controls";

/** @param {(w: NativeWindow) => unknown} fn */
function windowCall(fn) {
  const w = state.nativeWindow;
  if (!w) return;
  try {
    Promise.resolve(fn(w)).catch((err) => console.error(err));
  } catch (err) {
    console.error(err);
  }
}

/** @param {string} value */
export function storeLocale(value) {
  try {
    localStorage.setItem(LOCALE_KEY, value);
  } catch {
    // Storage may be disabled; the choice then lasts for this page only.
  }
}

/** @param {Controller} ctl */
function localeChoice(ctl) {
  const label = node("label", text("language"), "locale-label");
  label.htmlFor = "locale";
  const select = node("select");
  select.id = "locale";
  select.dataset.focus = "locale";
  for (const [value, name] of LANGUAGES) {
    const option = node("option", name);
    option.value = value;
    option.lang = value;
    select.append(option);
  }
  select.value = currentView().Locale === "zh-Hans" ? "zh-Hans" : "en";
  select.disabled = state.pending;
  select.addEventListener("change", () => {
    storeLocale(select.value);
    ctl.act("locale", { Value: select.value });
  });
  return [label, select];
}

function windowControls() {
  const controls = node("div", null, "window-controls");
  for (const [cls, key, path, op] of CAPTIONS) {
    const b = node("button", null, "caption-button " + cls);
    b.type = "button";
    b.title = text(key);
    b.setAttribute("aria-label", text(key));
    b.dataset.focus = key;
    b.append(icon(path));
    // Close stays pressable while a step runs, to say why the window stays.
    b.disabled = !state.nativeWindow;
    b.addEventListener("click", () => {
      if (cls === "close" && state.pending) closeRefused();
      else windowCall(op);
    });
    controls.append(b);
  }
  return controls;
}

/** @param {Controller} ctl */
export function titleBand(ctl) {
  const v = currentView();
  const darwin = v.WindowPlatform === "darwin";
  const band = node("header", null, "titlebar");
  const build = v.BuildDate === "dev" ? text("build.dev") : text("build.subtitle", { date: v.BuildDate });
  band.append(group("app-identity", node("span", text("app.title"), "app-name"), node("span", build, "build-info")));
  band.append(group("locale", ...localeChoice(ctl)));
  if (!darwin && !state.framedByHost) band.append(windowControls());

  /** @param {Event} event */
  const onControl = (event) => event.target instanceof Element && event.target.closest(INTERACTIVE) !== null;
  band.addEventListener("dblclick", (event) => {
    if (darwin || !state.nativeWindow || onControl(event)) return;
    windowCall((w) => w.toggleMaximise());
  });
  // Shells whose web view does not honour the drag region themselves move
  // the window when the page asks. Only the first press of a click drags, so
  // that a double click still reaches the handler above.
  band.addEventListener("mousedown", (event) => {
    const w = state.nativeWindow;
    if (!w || typeof w.startDrag !== "function") return;
    if (event.button !== 0 || event.detail > 1 || onControl(event)) return;
    windowCall((win) => win.startDrag && win.startDrag());
  });
  return band;
}

// A close asked for while a step runs: the window stays, and says why.
export function closeRefused() {
  if (document.querySelector("dialog[open]")) return;
  info("busy.close.title", text("busy.close"));
}

// Screens on which a recovery under way may be left.
const LEAVE_ON = new Set(["review", "select"]);

// On every screen of a recovery: what it does, and while nothing is
// written yet, the way out of it.
/**
 * @param {Controller} ctl
 * @param {string} shown
 */
export function recoveryMark(ctl, shown) {
  const v = currentView();
  if (!v.Recovery) return null;
  const mark = group("route", node("span", text("recovery.mark")));
  if (v.CanLeaveRecovery && LEAVE_ON.has(shown)) mark.append(button("recovery.leave", () => ctl.act("recovery-leave")));
  return mark;
}

export function modeLine() {
  const v = currentView();
  // The screenshot set shows the screens as they are in use, unmarked.
  const key = v.Readonly ? (v.Showcase ? null : "preview") : v.Inspect ? "inspect" : v.Demo ? "demo" : null;
  return key ? node("p", text(key), "mode") : null;
}

/** @param {boolean} [installed]  the current pass is installed and waits only for its check */
export function progressBlock(installed = false) {
  const p = currentView().Progress || { Current: 0, Completed: 0, Total: 0, Version: "" };
  const total = p.Total || 0;
  const current = p.Current || 0;
  const done = installed ? Math.max(p.Completed || 0, current) : p.Completed || 0;
  const unconfirmed = currentView().Unconfirmed || 0;
  let headKey = "pass";
  if (done === total) headKey = total === 1 ? "progress.complete.one" : "progress.complete";
  else if (installed) headKey = "progress.installed";

  const block = node("div", null, "update-progress");
  const list = node("ol", null, "update-steps");
  list.setAttribute("aria-label", text("progress.label"));
  for (let i = 1; i <= total; i++) {
    // An update no photo confirmed is never shown as done.
    const status = i === unconfirmed ? "unconfirmed" : i <= done ? "done" : i === current ? "current" : "next";
    const name = text("progress.step", { pass: i, total, status: text("progress." + status) });
    const item = node("li", null, "update-step " + status);
    item.setAttribute("aria-label", name);
    if (i === current) item.setAttribute("aria-current", "step");
    const marker = node("span", status === "done" ? null : status === "unconfirmed" ? "!" : String(i), "step-marker");
    marker.setAttribute("aria-hidden", "true");
    if (status === "done") marker.append(icon("m3 8 3 3 7-7"));
    item.append(marker, node("span", name, "visually-hidden"));
    list.append(item);
  }
  block.append(node("p", text(headKey, { pass: current, total }), "step-count"), list, node("span", p.Version || "", "step-version"));
  return block;
}

// A sign of life while a call runs: a turning ring (standing still when
// reduced motion is asked for).
export function activity() {
  const el = node("span", null, "activity");
  el.setAttribute("aria-hidden", "true");
  return el;
}

/**
 * @param {string} shown
 * @param {HTMLElement[]} buttons
 * @param {Controller} ctl
 */
export function footer(shown, buttons, ctl) {
  // Out of the guide, the way back to the update is the button to press.
  const help = shown === "guide"
    ? button("help.return", () => ctl.act("return"), { primary: true })
    : button("help", () => ctl.act("help"));
  if (shown === "guide") help.dataset.escape = "";
  const right = group("footer-right", ...buttons);
  const f = node("footer", null, "footer");
  // The screen's own buttons come first in the tab order, right after its
  // content; Help is drawn on the left all the same (style.css).
  f.append(right, help);
  return f;
}
