// @ts-check
// The updater's page. It keeps no state of the update: every user step is one
// call to the wizard service, and every call returns a complete View that the
// page renders from scratch.
//
// What the desktop window shell must provide
// ------------------------------------------
// A JavaScript module served at the absolute path "/shell/runtime.js" (with
// a JavaScript content type), exporting:
//
//   call(name, ...args) -> Promise
//     Calls the bound method `name` of the wizard service, where name is
//     "quellmark/updater/internal/wizard.Service." followed by "Snapshot",
//     "Act", "CancelScan" or "CardsChanged". args holds the JSON-encodable
//     arguments: one Request object for Act, none for the others. The promise
//     resolves with the method's JSON-decoded result (a View object; null or
//     anything for CancelScan; a boolean for CardsChanged, true when cards
//     came or went since they were listed) and rejects only when the bridge
//     itself fails.
//     Calls may overlap: CancelScan arrives while an Act call is in flight.
//
//   currentWindow
//     The page's window, an object with four methods, each taking no
//     argument and returning nothing or a promise the page ignores:
//       minimise()        minimise the window
//       toggleMaximise()  maximise it, or restore it when maximised
//       close()           ask to close it (the shell's close guard may refuse)
//       startDrag()       begin moving the frameless window with the pointer
//                         press in progress (called on the title band's
//                         first mouse-down)
//
// runtime.js is the same interface over HTTP for the preview server; it is
// used instead when the page comes from http://127.0.0.1:<port>/. A call that
// never reached the service rejects with an error whose `unreachable` is true.
//
// What the page offers its host
// -----------------------------
//   window.refresh() -> Promise of the shown State
//     Fetches a fresh view with "Snapshot" and renders it. The screenshot set
//     drives the service directly and then calls this, so the page may show
//     a view it did not ask for.
//   window.closeRefused()
//     Says why the window stays open; the close guard calls it when it
//     refuses a close while a step runs. Both globals are read-only.
import { state } from "./state.js";
import { text } from "./text.js";
import { connect, unreachable } from "./bridge.js";
import { info } from "./dialogs.js";
import { LOCALE_KEY, closeRefused } from "./frame.js";
import { render, renderStartFailure } from "./render.js";
import { CARDS_PER_PAGE } from "./screens.js";

/** @typedef {import("./state.js").View} View */
/** @typedef {import("./state.js").ScreenInput} ScreenInput */

// While a call runs the page shows its waiting screen instead of the screen
// it came from. Listing the drives can take Windows many seconds.
/** @type {Record<string, string>} */
const WAITING = { prepare: "preparing", select: "scanning", start: "looking", connect: "looking" };

// The help page about the step of each screen.
/** @type {Record<string, number>} */
const HELP_FOR = {
  welcome: 1, start: 1, select: 2, review: 2, recovery: 2, prepared: 3, camera: 3,
  shutter: 4, reconnect: 4, complete: 4, current: 4, resume: 5, error: 5,
};

// Actions that only move between screens of the same step: what the user
// ticked on a screen left by one of them is still true when they come back
// to it. Any other action moves the update on and forgets it all.
const DETOURS = new Set([
  "help", "return", "back", "begin", "start", "connect", "list", "select", "recovery-open", "recovery-cancel",
  "locale", "report",
]);

// The card lists follow the cable: the page asks the service (cheaply, no
// listing) whether cards came or went, and lists them again only then.
const FOLLOWING = new Set(["select", "reconnect"]);
const FOLLOW_EVERY_MS = 2000;

// A step that runs this long is longer than usual: the page says what may
// be wrong and what to do meanwhile. Listing cards has its own words.
const SLOW_AFTER_MS = 15000;
/** @type {Record<string, string>} */
const SLOW_TEXT = { start: "slow.list", connect: "slow.list", list: "slow.list" };

/** @param {unknown} v @returns {v is View} */
function isView(v) {
  return v !== null && typeof v === "object" && typeof (/** @type {{ State?: unknown }} */ (v)).State === "string";
}

/**
 * @param {string} method
 * @param {object} [argument]
 */
async function fetchView(method, argument) {
  if (!state.bridge) throw new Error("the page has not started");
  const v = await state.bridge(method, argument);
  if (!isView(v)) throw new Error("malformed view from " + method);
  return v;
}

// A screen is the same while the update stands at the same place, on the
// same card and with the same photo: a tick such as "I took this photo just
// now" speaks of the photo it was given for, never of the next one.
/** @param {View} v */
function screenKey(v) {
  const card = v.Target || {};
  const photo = v.Photo || {};
  return JSON.stringify([v.State, v.Pass, v.Completed, v.Recovery, card.ID, photo.Path, photo.Size, photo.SHA256]);
}

/** @type {Map<string, ScreenInput>} screens left by a detour */
const leftScreens = new Map();

/** @returns {ScreenInput} */
const blankInput = () => ({ consent: {}, page: 0, resumeChoice: "" });

// What the user did on a screen lasts while that screen does, and comes back
// with it after a detour (the guide, or back from the card list).
/**
 * @param {View} next
 * @param {string | undefined} action  undefined for a view the page did not ask for
 */
function accept(next, action) {
  const previous = state.view;
  state.view = next;
  const detour = action !== undefined && DETOURS.has(action);
  if (!detour) leftScreens.clear();
  if (previous && screenKey(previous) !== screenKey(next)) {
    if (detour) leftScreens.set(screenKey(previous), { consent: state.consent, page: state.page, resumeChoice: state.resumeChoice });
    const input = leftScreens.get(screenKey(next)) || blankInput();
    leftScreens.delete(screenKey(next));
    state.consent = input.consent;
    state.page = input.page;
    state.resumeChoice = input.resumeChoice;
  } else if (!previous) {
    Object.assign(state, blankInput());
  }
  // A refresh within the same screen may return fewer cards.
  const count = Array.isArray(next.Targets) ? next.Targets.length : 0;
  state.page = Math.max(0, Math.min(state.page, Math.ceil(count / CARDS_PER_PAGE) - 1));
}

/** @type {import("./state.js").Controller} */
const controller = { act, redraw: () => render(controller) };

// Sends one action; resolves true when the service answered with a view.
/**
 * @param {string} action
 * @param {import("./state.js").RequestFields} [extra]
 */
async function act(action, extra = {}) {
  if (state.pending || !state.view) return false;
  const before = state.view.State;
  state.pending = true;
  let ok = false;
  const slow = setTimeout(() => {
    state.slow = SLOW_TEXT[action] || "slow.card";
    render(controller, WAITING[action]);
  }, SLOW_AFTER_MS);
  try {
    render(controller, WAITING[action]);
    accept(await fetchView("Act", { Action: action, ...extra }), action);
    if (action === "help") state.helpPage = HELP_FOR[before] || 1;
    ok = true;
  } catch (err) {
    // Failures of the update arrive as views; a rejection is the bridge's.
    console.error(err);
    if (unreachable(err)) info("connection.lost", text("connection.lost.body"));
    else info("error.title", text("error.unknown"));
  } finally {
    clearTimeout(slow);
    state.slow = "";
    state.pending = false;
    render(controller);
  }
  return ok;
}

// Never while a step runs, nor while a dialog waits for an answer; a listing
// on Windows runs PowerShell, so the question comes no more often than this.
async function followCards() {
  const shown = () => state.view && FOLLOWING.has(state.view.State) && !state.pending && !document.querySelector("dialog[open]");
  try {
    if (shown() && state.bridge && (await state.bridge("CardsChanged")) === true && shown()) await act("list");
  } catch (err) {
    console.error(err);
  } finally {
    setTimeout(followCards, FOLLOW_EVERY_MS);
  }
}

function preferredLocale() {
  let stored = null;
  try {
    stored = localStorage.getItem(LOCALE_KEY);
  } catch {
    // Storage may be disabled.
  }
  if (stored === "en" || stored === "zh-Hans") return stored;
  const browser = String(navigator.language || "").toLowerCase();
  return ["zh", "zh-cn", "zh-sg", "zh-hans"].includes(browser) ? "zh-Hans" : "en";
}

async function refresh() {
  const next = await fetchView("Snapshot");
  accept(next, undefined);
  render(controller);
  return next.State;
}

Object.defineProperty(window, "refresh", { value: refresh, writable: false, configurable: false, enumerable: false });
// The window's close guard calls this when it keeps the window open.
Object.defineProperty(window, "closeRefused", { value: closeRefused, writable: false, configurable: false, enumerable: false });

// A reload or navigation must not cut an action short.
window.addEventListener("beforeunload", (event) => {
  if (!state.pending) return;
  event.preventDefault();
  event.returnValue = "";
});

// Escape takes the way back of the screen shown (the guide's return, a
// screen's back button), as that button does; an open dialog takes the key
// for itself first.
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || event.defaultPrevented || document.querySelector("dialog[open]")) return;
  const back = document.querySelector("#app [data-escape]");
  if (back instanceof HTMLButtonElement && !back.disabled && !state.pending) {
    event.preventDefault();
    back.click();
  }
});

// Enter takes the screen's primary button, as a dialog's default button
// does, unless the focus is on a control that Enter works itself (a button,
// a link, the language list).
const ENTER_OWN = "button, a[href], select, textarea, input[type=text]";
document.addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || event.defaultPrevented || event.repeat || event.isComposing) return;
  if (document.querySelector("dialog[open]") || state.pending) return;
  if (event.target instanceof Element && event.target.closest(ENTER_OWN)) return;
  const primary = document.querySelectorAll("#app footer button.primary");
  const only = primary.length === 1 ? primary[0] : null;
  if (only instanceof HTMLButtonElement && !only.disabled) {
    event.preventDefault();
    only.click();
  }
});

// Tab stays within the window: from its last control to its first and back,
// so that no press of Tab leaves the focus nowhere to be seen.
const TABBABLE = "button:not(:disabled), select:not(:disabled), input:not(:disabled), a[href], [tabindex=\"0\"]";
document.addEventListener("keydown", (event) => {
  if (event.key !== "Tab" || event.defaultPrevented || document.querySelector("dialog[open]")) return;
  const all = [...document.querySelectorAll(`#app ${TABBABLE.split(", ").join(", #app ")}`)]
    .filter((el) => el instanceof HTMLElement && el.getClientRects().length > 0);
  if (all.length === 0) return;
  const first = /** @type {HTMLElement} */ (all[0]);
  const last = /** @type {HTMLElement} */ (all[all.length - 1]);
  const at = document.activeElement;
  const wrap = event.shiftKey ? (at === first ? last : null) : (at === last ? first : null);
  if (wrap) {
    event.preventDefault();
    wrap.focus();
  }
});

// A press on the placeholder's own controls before the page could act
// (early.js keeps it) is carried out once the first screen is shown.
function replayEarlyPress() {
  const root = document.documentElement;
  const key = root.dataset.earlyPress;
  root.dataset.ready = "true";
  delete root.dataset.earlyPress;
  if (!key) return;
  const target = document.querySelector(`#app [data-focus="${CSS.escape(key)}"]`);
  if (target instanceof HTMLButtonElement && !target.disabled) target.click();
}

async function start() {
  try {
    const { bridge, nativeWindow, framedByHost } = await connect(window.location);
    state.bridge = bridge;
    state.nativeWindow = nativeWindow;
    state.framedByHost = framedByHost;
    let first = await fetchView("Snapshot");
    // The page's own language choice wins over the command line's.
    const locale = preferredLocale();
    if (locale !== first.Locale) first = await fetchView("Act", { Action: "locale", Value: locale });
    accept(first, undefined);
    render(controller);
    replayEarlyPress();
    setTimeout(followCards, FOLLOW_EVERY_MS);
  } catch (err) {
    console.error(err);
    renderStartFailure();
  }
}

start();
