// @ts-check
// Text lookup and the few values the page formats itself.
import { state } from "./state.js";

/** @typedef {Record<string, string | number>} Vars */

/** @param {string} key */
function template(key) {
  const messages = (state.view && state.view.Messages) || {};
  const out = messages[key];
  return typeof out !== "string" || out === "" ? key : out;
}

// The catalogue text of a key with {{name}} placeholders filled in the order
// given. The page carries only the current language's table, so a key that
// is missing shows as the key itself.
/**
 * @param {string} key
 * @param {Vars} [vars]
 */
export function text(key, vars = {}) {
  let out = template(key);
  for (const [name, value] of Object.entries(vars)) {
    out = out.split("{{" + name + "}}").join(String(value));
  }
  return out;
}

// The same text as nodes, with the values named in `mono` (file names,
// versions) in spans of class "mono" so that only they are set in the
// monospaced font.
/**
 * @param {string} key
 * @param {Vars} vars
 * @param {string[]} mono
 * @returns {(string | HTMLElement)[]}
 */
export function textParts(key, vars, mono) {
  /** @type {(string | HTMLElement)[]} */
  const parts = [];
  let rest = template(key);
  for (const match of [...rest.matchAll(/\{\{(\w+)\}\}/g)].reverse()) {
    const name = match[1];
    if (!Object.hasOwn(vars, name)) continue;
    const at = /** @type {number} */ (match.index);
    const value = String(vars[name]);
    let piece;
    if (mono.includes(name) && value !== "") {
      piece = document.createElement("span");
      piece.className = "mono";
      piece.textContent = value;
    } else {
      piece = value;
    }
    parts.unshift(piece, rest.slice(at + match[0].length));
    rest = rest.slice(0, at);
  }
  parts.unshift(rest);
  return parts.filter((p) => p !== "");
}

const MiB = 1048576;
const GiB = 1073741824;

/** @param {unknown} bytes */
export function size(bytes) {
  const n = Number(bytes) || 0;
  return n < GiB ? (n / MiB).toFixed(2) + " MiB" : (n / GiB).toFixed(2) + " GiB";
}

// Last component of a path written with either separator.
/** @param {unknown} path */
export function baseName(path) {
  const parts = String(path || "").split(/[/\\]/);
  return parts[parts.length - 1];
}

// What a card is called: its volume label, or a word for a card without one
// (Windows shows an empty label as nothing at all).
/** @param {{ Label?: string }} card */
export function cardName(card) {
  return card.Label || text("card.unnamed");
}
