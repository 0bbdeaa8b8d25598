// @ts-check
// The page runtime for a page served by the preview server over
// http://127.0.0.1:<port>/. It has the shape of the desktop shell's runtime
// module (documented at the top of app.js) and carries each call as
// POST /api/<Method> with the argument as the JSON body.
import { SERVICE } from "./service.js";

const FAILED = "Preview connection failed";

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
      headers: { "Content-Type": "application/json", "X-Quellmark-Preview": "1" },
      body: JSON.stringify(args.length > 0 ? args[0] : {}),
      cache: "no-store",
    });
  } catch {
    // No answer at all, as opposed to a refused call below.
    throw Object.assign(new Error(FAILED), { unreachable: true });
  }
  if (!response.ok) throw new Error(FAILED);
  return response.json();
}

// A browser tab has no window for the page to drive.
export const currentWindow = null;
