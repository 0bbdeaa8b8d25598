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
//     "Act" or "CancelScan". args holds the JSON-encodable arguments: none
//     for Snapshot and CancelScan, one Request object for Act. The promise
//     resolves with the method's JSON-decoded result (a View object; null or
//     anything for CancelScan) and rejects only when the bridge itself fails.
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
// used instead when the page comes from http://127.0.0.1:<port>/.
import { state, hooks } from "./state.js";
import { text } from "./text.js";
import { connect } from "./bridge.js";
import { info } from "./dialogs.js";
import { LOCALE_KEY } from "./frame.js";
import { render, renderStartFailure } from "./render.js";

// While a call runs the page shows its waiting screen instead of the screen
// it came from.
const WAITING = { prepare: "preparing", select: "scanning" };

function isView(v) {
  return v !== null && typeof v === "object" && typeof v.State === "string";
}

async function fetchView(method, argument) {
  const v = await state.bridge(method, argument);
  if (!isView(v)) throw new Error("malformed view from " + method);
  return v;
}

// What the user did on a screen lasts only while that screen does.
function accept(next, previousState) {
  state.view = next;
  if (next.State !== previousState) {
    state.consent = {};
    state.page = 0;
    state.resumeChoice = "";
  }
}

// Sends one action; resolves true when the service answered with a view.
async function act(action, extra = {}) {
  if (state.pending || !state.view) return false;
  const before = state.view.State;
  state.pending = true;
  let ok = false;
  try {
    render(WAITING[action]);
    accept(await fetchView("Act", { Action: action, ...extra }), before);
    if (action === "help") state.helpPage = 1;
    ok = true;
  } catch (err) {
    // Failures of the update arrive as views; a rejection is the bridge's.
    console.error(err);
    info("error.title", text("error.unknown"));
  } finally {
    state.pending = false;
    render();
  }
  return ok;
}

hooks.act = act;
hooks.render = render;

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

// The screenshot set of the desktop window drives the service directly and
// then asks the page to show the result.
window.refresh = async () => {
  if (!state.bridge) throw new Error("the page has not started");
  const next = await fetchView("Snapshot");
  accept(next, state.view ? state.view.State : undefined);
  render();
  return next.State;
};

// A reload or navigation must not cut an action short.
window.addEventListener("beforeunload", (event) => {
  if (!state.pending) return;
  event.preventDefault();
  event.returnValue = "";
});

async function start() {
  try {
    const { bridge, nativeWindow } = await connect(window.location);
    state.bridge = bridge;
    state.nativeWindow = nativeWindow;
    state.view = await fetchView("Snapshot");
    // The page's own language choice wins over the command line's.
    const locale = preferredLocale();
    if (locale !== state.view.Locale) state.view = await fetchView("Act", { Action: "locale", Value: locale });
    render();
  } catch (err) {
    console.error(err);
    renderStartFailure();
  }
}

start();
