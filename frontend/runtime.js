// @ts-check
// The page runtime for a page served over http://127.0.0.1:<port>/, by the
// preview server or by the updater as its window on Windows. It has the
// shape of the desktop shell's runtime module (documented at the top of
// app.js) and carries each call as POST /api/<Method> with the argument as
// the JSON body.
//
// The updater hands its page a secret of the run in the start address's
// fragment, "#secret=<64 hex>". The page keeps it in this module alone,
// drops the fragment from its address at once and sends the secret back on
// every call; it then also tells the updater that it is alive and when it is
// gone, and closes its own window after the answer to "close".
import { SERVICE } from "./service.js";

const FAILED = "Preview connection failed";
const SECRET_FRAGMENT = /^#secret=([0-9a-f]{64})$/;
// The updater takes a page it has not heard from in a while for gone.
const HEARTBEAT_MS = 20000;

/** @returns {string} the secret, or "" for a page without one */
function takeSecret() {
  const hash = window.location.hash;
  if (!hash.startsWith("#secret=")) return "";
  // Out of the address bar, the history entry and any later copy of the URL.
  history.replaceState(null, "", window.location.pathname + window.location.search);
  const match = SECRET_FRAGMENT.exec(hash);
  return match ? match[1] : "";
}

const secret = takeSecret();

/** @returns {Record<string, string>} */
function callHeaders() {
  return secret
    ? { "Content-Type": "application/json", "X-Quellmark-Secret": secret }
    : { "Content-Type": "application/json", "X-Quellmark-Preview": "1" };
}

/**
 * @param {string} name
 * @param {...unknown} args
 */
export async function call(name, ...args) {
  if (typeof name !== "string" || !name.startsWith(SERVICE)) throw new Error(FAILED);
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
  // The updater has ended: its window goes too, once the page has shown
  // the answer and the action is over (a close during an action asks first).
  if (secret && response.headers.get("X-Quellmark-Quit") === "1") setTimeout(() => window.close(), 0);
  return result;
}

/** @param {"alive" | "gone"} what @param {boolean} keepalive */
function tell(what, keepalive) {
  fetch("/window/" + what, { method: "POST", headers: callHeaders(), body: "{}", cache: "no-store", keepalive })
    .catch(() => {
      // The updater is gone; the next call says so.
    });
}

// A reload would come back without the secret, to a page that can do
// nothing: the keys that reload are refused.
/** @param {KeyboardEvent} event */
function isReload(event) {
  if (event.key === "F5") return true;
  return event.ctrlKey && !event.altKey && (event.key === "r" || event.key === "R");
}

if (secret) {
  setInterval(() => tell("alive", false), HEARTBEAT_MS);
  window.addEventListener("pagehide", () => tell("gone", true));
  window.addEventListener("keydown", (event) => { if (isReload(event)) event.preventDefault(); }, { capture: true });
}

// A browser tab has no window for the page to drive.
export const currentWindow = null;

// With a secret the updater started a browser window for this page alone;
// that window's own frame carries the caption buttons.
export const framedByHost = secret !== "";
