// The two modal dialogs: details of the card, photo or fault, and a short
// information message. Each is added to the document, shown at once and
// removed when it closes; the focus stays inside while it is open and goes
// back where it came from afterwards.
import { state } from "./state.js";
import { text, size, baseName } from "./text.js";
import { node, group, button } from "./dom.js";

let dialogCount = 0;

const FOCUSABLE = "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])";

// Tab and Shift+Tab cycle inside the dialog instead of leaving for the
// browser's own controls.
function trapTab(event) {
  if (event.key !== "Tab") return;
  const items = [...event.currentTarget.querySelectorAll(FOCUSABLE)];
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
function returnFocus(opener, key) {
  let target = opener && opener.isConnected && !opener.disabled ? opener : null;
  if (!target && key) {
    const found = document.querySelector(`#app [data-focus="${CSS.escape(key)}"]`);
    if (found && !found.disabled) target = found;
  }
  if (!target) target = document.getElementById("main");
  if (target) target.focus({ preventScroll: true });
}

function openDialog(titleKey, body) {
  const opener = document.activeElement;
  const key = opener && opener.dataset ? opener.dataset.focus : undefined;
  const id = "dialog-" + ++dialogCount;
  const dlg = node("dialog");
  const title = node("h2", text(titleKey));
  title.id = id + "-title";
  body.id = id + "-body";
  dlg.setAttribute("aria-labelledby", title.id);
  dlg.setAttribute("aria-describedby", body.id);
  const close = button("close", () => dlg.close(), true);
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

export function details() {
  const v = state.view;
  let body = v.Detail || "";
  if (body === "") {
    const photo = v.Photo || {};
    const card = v.Target || {};
    const blocks = [];
    if (photo.Model || photo.Software) {
      blocks.push(text("photo.meta", {
        make: photo.Make || "",
        model: photo.Model || "",
        version: photo.Software || "",
        file: baseName(photo.Path),
      }));
    }
    blocks.push(text("card.meta", {
      label: card.Label || "",
      capacity: size(card.Capacity),
      path: card.Path || "",
      fs: card.FS || "",
      free: size(card.Available),
    }));
    body = blocks.join("\n\n");
  }
  const pre = node("pre", body);
  pre.tabIndex = 0; // long details scroll; the keyboard must reach them
  return openDialog("details", pre);
}

export function info(titleKey, message) {
  return openDialog(titleKey, node("p", message));
}
