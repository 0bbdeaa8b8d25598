// @ts-check
// The two modal dialogs: details of the card, photo or fault, and a short
// information message. Each is added to the document, shown at once and
// removed when it closes; the focus stays inside while it is open and goes
// back where it came from afterwards.
import { currentView } from "./state.js";
import { text, textParts, size, baseName } from "./text.js";
import { node, group, button, isDisabled } from "./dom.js";

let dialogCount = 0;

const FOCUSABLE = "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])";

// Tab and Shift+Tab cycle inside the dialog instead of leaving for the
// browser's own controls.
/** @param {KeyboardEvent} event */
function trapTab(event) {
  if (event.key !== "Tab" || !(event.currentTarget instanceof HTMLElement)) return;
  const items = /** @type {HTMLElement[]} */ ([...event.currentTarget.querySelectorAll(FOCUSABLE)]);
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

// The opener may have been replaced by a render while the dialog was open;
// then its successor, found by the same focus name, takes the focus.
/** @param {Element | null} el */
const focusable = (el) => el instanceof HTMLElement && !isDisabled(el);

/**
 * @param {Element | null} opener
 * @param {string | undefined} key
 */
function returnFocus(opener, key) {
  /** @type {Element | null} */
  let target = opener && opener.isConnected && focusable(opener) ? opener : null;
  if (!target && key) {
    const found = document.querySelector(`#app [data-focus="${CSS.escape(key)}"]`);
    if (focusable(found)) target = found;
  }
  if (!target) target = document.getElementById("main");
  if (target instanceof HTMLElement) target.focus({ preventScroll: true });
}

/**
 * @param {string} titleKey
 * @param {HTMLElement} body
 */
function openDialog(titleKey, body) {
  const opener = document.activeElement;
  const key = opener instanceof HTMLElement ? opener.dataset.focus : undefined;
  const id = "dialog-" + ++dialogCount;
  const dlg = node("dialog");
  const title = node("h2", text(titleKey));
  title.id = id + "-title";
  body.id = id + "-body";
  dlg.setAttribute("aria-labelledby", title.id);
  dlg.setAttribute("aria-describedby", body.id);
  const close = button("close", () => dlg.close(), { primary: true });
  close.disabled = false; // a dialog opened during a call must still close
  dlg.append(title, body, group("actions", close));
  dlg.addEventListener("keydown", trapTab);
  dlg.addEventListener("close", () => {
    dlg.remove();
    returnFocus(opener, key);
  });
  document.body.append(dlg);
  dlg.showModal();
  close.focus();
  return dlg;
}

// The body is set in the page's text font; file names, paths and versions
// in it stand apart in the monospaced one.
export function details() {
  const v = currentView();
  const pre = node("pre");
  const short = /^space: available=(\d+) required=(\d+)$/.exec(v.Detail || "");
  if (short) {
    // Too little space: the sizes a person can act on come first.
    pre.append(text("space.needed", { required: size(Number(short[2])), free: size(Number(short[1])) }), "\n\n", v.Detail);
  } else if (v.Detail) {
    pre.textContent = v.Detail;
  } else {
    // After an install the screen speaks of the newest photo, not the first.
    const newest = v.NewestPhoto || {};
    const photo = newest.Path ? newest : v.Photo || {};
    const card = v.Target || {};
    if (photo.Model || photo.Software) {
      pre.append(...textParts("photo.meta", {
        make: photo.Make || "",
        model: photo.Model || "",
        version: photo.Software || "",
        file: baseName(photo.Path),
      }, ["version", "file"]), "\n\n");
    }
    pre.append(...textParts("card.meta", {
      label: card.Label || "",
      capacity: size(card.Capacity),
      path: card.Path || "",
      fs: card.FS || "",
      free: size(card.Available),
    }, ["path"]));
  }
  pre.tabIndex = 0; // long details scroll; the keyboard must reach them
  return openDialog("details", pre);
}

/**
 * @param {string} titleKey
 * @param {string} message
 */
export function info(titleKey, message) {
  return openDialog(titleKey, node("p", message));
}
