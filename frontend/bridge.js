// @ts-check
// The connection to the wizard service. Inside the desktop window the
// shell's own runtime module carries the calls; served over plain HTTP from
// the loopback address by the preview server, runtime.js posts them to
// /api/<Method>. Both modules have the same shape (see app.js).
import { SERVICE } from "./service.js";

export const SHELL_RUNTIME = "/shell/runtime.js";

// Only the literal loopback address with an explicit port counts: a page
// that came from anywhere else never talks to an HTTP endpoint.
/** @param {Location} loc */
export function servedByPreviewServer(loc) {
  return loc.protocol === "http:" && loc.hostname === "127.0.0.1" && loc.port !== "";
}

/**
 * @param {Location} loc
 * @returns {Promise<{ bridge: import("./state.js").Bridge, nativeWindow: import("./state.js").NativeWindow | null, framedByHost: boolean }>}
 */
export async function connect(loc) {
  const runtime = await import(servedByPreviewServer(loc) ? "./runtime.js" : SHELL_RUNTIME);
  /** @type {import("./state.js").Bridge} */
  const bridge = (method, argument) =>
    argument === undefined ? runtime.call(SERVICE + method) : runtime.call(SERVICE + method, argument);
  return { bridge, nativeWindow: runtime.currentWindow || null, framedByHost: runtime.framedByHost === true };
}

// A call that never reached the service: the process behind the page is
// gone. Runtimes mark such a failure with this property.
/** @param {unknown} err */
export function unreachable(err) {
  return err instanceof Error && /** @type {{ unreachable?: boolean }} */ (err).unreachable === true;
}
