// Text lookup and the few values the page formats itself.
import { state } from "./state.js";

// The catalogue text of a key with {{name}} placeholders filled in the order
// given. The page carries only the current language's table, so a key that
// is missing shows as the key itself.
export function text(key, vars = {}) {
  const messages = (state.view && state.view.Messages) || {};
  let out = messages[key];
  if (typeof out !== "string" || out === "") out = key;
  for (const [name, value] of Object.entries(vars)) {
    out = out.split("{{" + name + "}}").join(String(value));
  }
  return out;
}

const MiB = 1048576;
const GiB = 1073741824;

export function size(bytes) {
  const n = Number(bytes) || 0;
  return n < GiB ? (n / MiB).toFixed(2) + " MiB" : (n / GiB).toFixed(2) + " GiB";
}

// Last component of a path written with either separator.
export function baseName(path) {
  const parts = String(path || "").split(/[/\\]/);
  return parts[parts.length - 1];
}
