// @ts-check
// Element builders and the consent gating of buttons. Everything shown comes
// from text(); content is always set as text, never as markup.
import { state } from "./state.js";
import { text } from "./text.js";

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {string | null} [content]
 * @param {string} [cls]
 * @returns {HTMLElementTagNameMap[K]}
 */
export function node(tag, content, cls) {
  const el = document.createElement(tag);
  if (content !== undefined && content !== null) el.textContent = content;
  if (cls) el.className = cls;
  return el;
}

/**
 * @param {string} key
 * @param {import("./text.js").Vars} [vars]
 */
// A screen's heading takes the focus when the screen appears, so that Tab
// goes on from there and a screen reader starts with it.
export function heading(key, vars) {
  const h = node("h1", text(key, vars));
  h.tabIndex = -1;
  h.dataset.focus = "heading";
  return h;
}

/**
 * @param {string} key
 * @param {import("./text.js").Vars} [vars]
 * @param {string} [cls]
 */
export function para(key, vars, cls) {
  return node("p", text(key, vars), cls);
}

/**
 * @param {string} cls
 * @param {...(Node | string)} children
 */
export function group(cls, ...children) {
  const el = node("div", null, cls);
  el.append(...children);
  return el;
}

/**
 * @typedef {object} ButtonOptions
 * @property {boolean} [primary]   drawn in the accent style
 * @property {boolean} [disabled]  disabled whatever the call in flight
 * @property {import("./text.js").Vars} [vars]  values of the label's placeholders
 */

// data-focus names a control across renders, so that the focus can come
// back to the same control after the page has been rebuilt.
/**
 * @param {string} key
 * @param {(event: MouseEvent) => unknown} handler
 * @param {ButtonOptions} [options]
 */
export function button(key, handler, { primary = false, disabled = false, vars = {} } = {}) {
  const b = node("button", text(key, vars), primary ? "primary" : undefined);
  b.type = "button";
  b.dataset.focus = key;
  b.disabled = disabled || state.pending;
  b.addEventListener("click", handler);
  return b;
}

const SVG = "http://www.w3.org/2000/svg";

// A 16 by 16 line icon, decorative only.
/** @param {string} d */
export function icon(d) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("width", "16");
  svg.setAttribute("height", "16");
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("focusable", "false");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", d);
  svg.append(path);
  return svg;
}

/** @param {Element} el */
export function isDisabled(el) {
  return (el instanceof HTMLButtonElement || el instanceof HTMLInputElement || el instanceof HTMLSelectElement) && el.disabled;
}

/** @param {string[]} names */
export function checkAll(names) {
  return names.every((name) => state.consent[name] === true);
}

/** @param {HTMLElement} el */
function gateBlocks(el) {
  const names = el.dataset.gate ? el.dataset.gate.split(",") : [];
  return state.pending || !checkAll(names) || el.hasAttribute("data-hold");
}

// holds is the further condition fixed when the screen is rendered; while it
// fails the button stays disabled whatever the boxes say. The preview rule
// uses the same attribute to keep footer buttons disabled.
/**
 * @template {HTMLButtonElement} B
 * @param {B} btn
 * @param {string[]} names
 * @param {boolean} [holds]
 * @returns {B}
 */
export function gate(btn, names, holds = true) {
  btn.dataset.gate = names.join(",");
  if (!holds) btn.setAttribute("data-hold", "");
  btn.disabled = gateBlocks(btn);
  return btn;
}

// Ticking a box never waits for a call: gated buttons change in place, and
// so do the lines that say what a disabled control waits for.
export function updateButtons() {
  for (const el of document.querySelectorAll("[data-gate]")) {
    if (el instanceof HTMLButtonElement) el.disabled = gateBlocks(el);
  }
  for (const el of document.querySelectorAll("[data-wait]")) {
    if (el instanceof HTMLElement) el.hidden = waitOver(el);
  }
}

/** @param {HTMLElement} el */
const waitOver = (el) => checkAll((el.dataset.wait || "").split(","));

// Says what the controls gated on `names` wait for, while they wait.
/**
 * @param {string} key
 * @param {string} id    the controls point at it with aria-describedby
 * @param {string[]} names
 */
export function waitHint(key, id, names) {
  const hint = para(key, {}, "muted wait-hint");
  hint.id = id;
  hint.dataset.wait = names.join(",");
  hint.hidden = waitOver(hint);
  return hint;
}

/**
 * @param {string} key
 * @param {string} name
 * @param {(ticked: boolean) => void} [onChange]
 */
export function check(key, name, onChange) {
  const label = node("label", null, "check");
  const box = node("input");
  box.type = "checkbox";
  box.name = name;
  box.checked = state.consent[name] === true;
  box.disabled = state.pending;
  box.dataset.focus = "check:" + name;
  box.addEventListener("change", () => {
    state.consent[name] = box.checked;
    updateButtons();
    if (onChange) onChange(box.checked);
  });
  label.append(box, node("span", text(key)));
  return label;
}

// Ticking "connected" lists the cards at once, so the user need not press
// refresh as well.
/** @param {import("./state.js").Controller} ctl */
export function reconnectCheck(ctl) {
  return check("reconnect.step.connected", "connected", (ticked) => {
    if (ticked) ctl.act("connect");
  });
}
