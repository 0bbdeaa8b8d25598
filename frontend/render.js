// @ts-check
// Rebuilds the whole page from the current view. Nothing is patched in
// place except gated buttons (dom.js), so a render can never leave a stale
// control behind.
import { state } from "./state.js";
import { node, para, isDisabled } from "./dom.js";
import { titleBand, modeLine, recoveryMark, progressBlock, footer, activity } from "./frame.js";
import { screen } from "./screens.js";

// Screens about the update as a whole, where a pass counter means nothing.
const NO_PROGRESS = new Set(["welcome", "start", "current", "recovery"]);
// The shutter test follows the second install of V1.1.6A: that pass is
// installed, though no photo has confirmed it yet.
const INSTALLED = new Set(["shutter"]);
// Notices that tell of a problem; the others confirm that something worked.
// A card without a photo is one the update cannot go on from.
const PROBLEM_NOTICES = new Set([
  "photo.ineligible", "photo.nonew", "photo.partial", "photo.stopped", "eject.failed", "photo.empty",
]);
// Notices that only tell how things stand, neither wrong nor done: photos
// of several releases are the ordinary case of a camera in use.
const NEUTRAL_NOTICES = new Set(["photo.ambiguous"]);
// The guide speaks of the update in general, not of the last step's outcome.
const NO_NOTICE = new Set(["guide"]);

/** @param {string} key */
const noticeTone = (key) => (PROBLEM_NOTICES.has(key) ? "warning" : NEUTRAL_NOTICES.has(key) ? "info" : "notice");

/** @typedef {{ key: string, shown: string | null }} FocusWish */

/** @type {string | null} */
let lastShown = null;
// A focused control that a call in flight disabled: it gets the focus back
// when the call's view shows the same screen again.
/** @type {FocusWish | null} */
let carried = null;
let lastAnnouncement = "";
// While a waiting screen stands in for the screen a call started from, the
// focus that screen had: it comes back when the call's view shows that
// screen again.
/** @type {FocusWish | null} */
let beforeWaiting = null;

/** @param {Element | null} el */
function focusName(el) {
  return el instanceof HTMLElement ? el.dataset.focus || null : null;
}

/** @param {HTMLElement} mount @returns {FocusWish | null} */
function wantedFocus(mount) {
  const active = document.activeElement;
  const inside = active && mount.contains(active);
  const key = inside ? focusName(active) : null;
  let want = null;
  if (key && key !== "main") want = { key, shown: lastShown };
  else if (carried && (!active || active === document.body || key === "main")) want = carried;
  else if (key === "main") want = { key, shown: lastShown };
  carried = null;
  return want;
}

/**
 * @param {HTMLElement} mount
 * @param {HTMLElement} main
 * @param {FocusWish | null} want
 * @param {string} shown
 */
function restoreFocus(mount, main, want, shown) {
  if (document.querySelector("dialog[open]")) {
    if (want) carried = want; // the dialog hands the focus back when it closes
    return;
  }
  if (want && want.shown === shown) {
    const target = /** @type {HTMLElement | null} */ (mount.querySelector(`[data-focus="${CSS.escape(want.key)}"]`));
    if (target && !isDisabled(target)) {
      target.focus({ preventScroll: true });
      return;
    }
    if (target && state.pending) carried = want;
  }
  // A new screen starts at its heading, so that keyboard and screen-reader
  // users land on the new text; a focused control that is gone from the same
  // screen leaves the focus at the content.
  const title = main.querySelector("h1");
  if (shown !== lastShown && title instanceof HTMLElement) title.focus({ preventScroll: true });
  else if (want || shown !== lastShown) main.focus({ preventScroll: true });
}

// Renders drop and rebuild every node, so a live region inside the page
// would never speak; this one lives beside the mount element instead.
function announcer() {
  let el = document.getElementById("announcer");
  if (!el) {
    el = node("div", null, "visually-hidden");
    el.id = "announcer";
    el.setAttribute("role", "status");
    el.setAttribute("aria-live", "polite");
    document.body.append(el);
  }
  return el;
}

/** @param {HTMLElement} main */
function announce(main) {
  const parts = [main.querySelector("h1"), main.querySelector(".step-count"), main.querySelector(".notice")]
    .map((el) => (el ? el.textContent || "" : ""))
    .filter((t) => t !== "");
  const message = parts.join(" · ");
  if (message !== lastAnnouncement) {
    lastAnnouncement = message;
    announcer().textContent = message;
  }
}

/**
 * @param {import("./state.js").Controller} ctl
 * @param {string} [override]  the screen to show instead of the view's state
 */
export function render(ctl, override) {
  const v = state.view;
  const mount = document.getElementById("app");
  if (!v || !mount) return;
  let want = wantedFocus(mount);
  const shown = override || v.State;
  if (override) {
    if (!beforeWaiting) beforeWaiting = want;
    want = null;
  } else if (beforeWaiting) {
    want = beforeWaiting;
    beforeWaiting = null;
  }

  document.documentElement.lang = v.Locale === "zh-Hans" ? "zh-Hans" : "en";
  document.title = v.WindowTitle || "";
  mount.replaceChildren();
  mount.setAttribute("aria-busy", state.pending ? "true" : "false");
  mount.dataset.platform = v.WindowPlatform || "";

  const band = titleBand(ctl);
  const main = node("main");
  main.id = "main";
  main.tabIndex = -1;
  main.dataset.focus = "main";
  // The mode and the progress share one line, so that the screen's own
  // controls fit the window without scrolling.
  const status = node("div", null, "status-line");
  const mode = modeLine();
  if (mode) status.append(mode);
  if ((v.Progress && v.Progress.Total > 0) && !NO_PROGRESS.has(shown)) status.append(progressBlock(INSTALLED.has(shown)));
  const route = recoveryMark(ctl, shown);
  if (route) status.append(route);
  if (status.childElementCount > 0) main.append(status);
  const { content, buttons, noticeShown } = screen(shown, ctl);
  main.append(...content);
  // A step that runs longer than usual says so, and what to do meanwhile.
  if (state.pending && state.slow) main.append(para(state.slow, {}, "warning slow"));
  if (v.Notice && !noticeShown && !NO_NOTICE.has(shown)) main.append(para(v.Notice, {}, noticeTone(v.Notice)));
  // While a call runs the footer shows that the page is at work.
  const foot = footer(shown, state.pending ? [activity(), ...buttons] : buttons, ctl);
  mount.append(band, main, foot);

  // In preview the screens are for looking at: the footer's own buttons stay
  // off, also when a box that gates one is ticked. The screenshot set draws
  // them as a user sees them (the service still refuses every action).
  if (v.Readonly && !v.Showcase) {
    for (const b of foot.querySelectorAll(".footer-right > button")) {
      if (!(b instanceof HTMLButtonElement)) continue;
      b.setAttribute("data-hold", "");
      b.disabled = true;
    }
  }

  restoreFocus(mount, main, want, shown);
  // A waiting screen leaves the screen the call started from as the last one.
  if (!override) lastShown = shown;
  announce(main);
}

// The fixed bilingual text of a page that could not reach the service.
export function renderStartFailure() {
  const mount = document.getElementById("app");
  if (!mount) return;
  const main = node("main");
  main.id = "main";
  main.append(node("h1", "Quellmark"),
    node("p", "Unable to start the updater. Please close and reopen it. / 无法启动更新工具，请关闭后重新打开。"));
  mount.replaceChildren(main);
  mount.setAttribute("aria-busy", "false");
}

