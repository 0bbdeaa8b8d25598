// @ts-check
// The page runtime for a page served over http://127.0.0.1:<port>/, by the
// preview server or by the updater as its window on Windows. It has the
// shape of the desktop shell's runtime module (documented at the top of
// app.js) and carries each call as POST /api/<Method> with the argument as
// the JSON body.
//
// The updater hands its page a one-time code in the start address's
// fragment, "#code=<64 hex>". The page drops the fragment from its address
// at once and trades the code on its first call for the run's secret, which
// it keeps in this module alone and sends back on every call; the address
// left in the browser's history, profile or command line is then worth
// nothing; a reload of the page trades a spare code the page keeps for it.
// With a code the page also tells the updater that it is alive and
// when it is gone, and closes its own window after the answer to "close".
import { SERVICE } from "./service.js";

const FAILED = "Preview connection failed";
// Told on the window once the updater behind a browser tab has ended.
const ENDED = "quellmark-ended";
const CODE_FRAGMENT = /^#code=([0-9a-f]{64})$/;
// The updater takes a page it has not heard from in a while for gone.
const HEARTBEAT_MS = 20000;

// A spare code for a reload of this page in this tab, which comes back
// without the start address's fragment. It is worth nothing once traded or a
// minute after it was issued, so it is renewed with the heartbeat.
const SPARE_KEY = "quellmark-page-code";

/** @returns {string | null} the spare code a reload left, taken once */
function takeSpare() {
  try {
    const spare = sessionStorage.getItem(SPARE_KEY);
    sessionStorage.removeItem(SPARE_KEY);
    return spare;
  } catch {
    return null; // storage may be disabled
  }
}

/** @returns {string | null} the code, "" for a malformed one, null for a page without one */
function takeCode() {
  const hash = window.location.hash;
  if (!hash.startsWith("#code=")) {
    const spare = takeSpare();
    return spare !== null && /^[0-9a-f]{64}$/.test(spare) ? spare : null;
  }
  // Out of the address bar, the history entry and any later copy of the URL.
  history.replaceState(null, "", window.location.pathname + window.location.search);
  const match = CODE_FRAGMENT.exec(hash);
  return match ? match[1] : "";
}

const code = takeCode();
const withCode = code !== null;
/** @type {string} the run's secret, once traded */
let secret = "";
/** @type {Promise<void> | null} */
let trading = null;

/** Trades the code for the secret, once; a failed trade fails every call. */
function traded() {
  if (!withCode) return Promise.resolve();
  trading ??= (async () => {
    let response;
    try {
      response = await fetch("/window/secret", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quellmark-Code": code || "" },
        body: "{}",
        cache: "no-store",
      });
    } catch {
      // The code never reached the updater, so it is still good: the next call trades it again.
      trading = null;
      throw Object.assign(new Error(FAILED), { unreachable: true });
    }
    if (!response.ok) throw new Error(FAILED);
    const answer = await response.json();
    if (typeof answer.Secret !== "string" || answer.Secret === "") throw new Error(FAILED);
    secret = answer.Secret;
    keepSpare();
  })();
  return trading;
}

/** Asks the updater for a spare code and keeps it for a reload. */
async function keepSpare() {
  try {
    const response = await fetch("/window/code", { method: "POST", headers: callHeaders(), body: "{}", cache: "no-store" });
    if (!response.ok) return;
    const answer = await response.json();
    if (typeof answer.Code === "string") sessionStorage.setItem(SPARE_KEY, answer.Code);
  } catch {
    // No spare: a reload then starts nothing, as before.
  }
}

/** @returns {Record<string, string>} */
function callHeaders() {
  return withCode
    ? { "Content-Type": "application/json", "X-Quellmark-Secret": secret }
    : { "Content-Type": "application/json", "X-Quellmark-Preview": "1" };
}

/**
 * @param {string} name
 * @param {...unknown} args
 */
export async function call(name, ...args) {
  if (typeof name !== "string" || !name.startsWith(SERVICE)) throw new Error(FAILED);
  await traded();
  let response;
  try {
    response = await fetch("/api/" + name.slice(SERVICE.length), {
      method: "POST",
      headers: callHeaders(),
      body: JSON.stringify(args.length > 0 ? args[0] : {}),
      cache: "no-store",
    });
  } catch {
    // No answer at all, as opposed to a refused call below.
    throw Object.assign(new Error(FAILED), { unreachable: true });
  }
  if (!response.ok) throw new Error(FAILED);
  const result = await response.json();
  // A report the updater could not save itself (no save dialog of its own
  // in a browser tab) goes to the browser's downloads.
  const report = response.headers.get("X-Quellmark-Report");
  if (report) await download(report);
  // The updater has ended: its window goes too, once the page has shown
  // the answer and the action is over (a close during an action asks
  // first). A tab the page did not open stays, and says so.
  if (response.headers.get("X-Quellmark-Quit") === "1") {
    setTimeout(() => (withCode ? window.close() : window.dispatchEvent(new Event(ENDED))), 0);
  }
  return result;
}

/** @param {string} name the file name the updater offers the report under */
async function download(name) {
  let response;
  try {
    response = await fetch("/window/report", { method: "POST", headers: callHeaders(), body: "{}", cache: "no-store" });
  } catch {
    return; // the view's notice has said where to look; the next call says the updater is gone
  }
  if (!response.ok) return;
  const url = URL.createObjectURL(await response.blob());
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** @param {"alive" | "gone"} what @param {boolean} keepalive */
function tell(what, keepalive) {
  // Before the trade the page has said nothing the updater could hear.
  if (!secret) return;
  fetch("/window/" + what, { method: "POST", headers: callHeaders(), body: "{}", cache: "no-store", keepalive })
    .catch(() => {
      // The updater is gone; the next call says so.
    });
}

// The keys that reload are refused, as in an application's window; a
// reload from the page's menu comes back with the spare code.
/** @param {KeyboardEvent} event */
function isReload(event) {
  if (event.key === "F5") return true;
  return event.ctrlKey && !event.altKey && (event.key === "r" || event.key === "R");
}

if (withCode) {
  setInterval(() => {
    tell("alive", false);
    if (secret) keepSpare();
  }, HEARTBEAT_MS);
  window.addEventListener("pagehide", () => tell("gone", true));
  window.addEventListener("keydown", (event) => { if (isReload(event)) event.preventDefault(); }, { capture: true });
}

// A browser tab has no window for the page to drive.
export const currentWindow = null;

// With a code the updater started a browser window for this page alone;
// that window's own frame carries the caption buttons.
export const framedByHost = withCode;
