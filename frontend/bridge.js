// The connection to the wizard service. Inside the desktop window the
// shell's own runtime module carries the calls; served over plain HTTP from
// the loopback address by the preview server, runtime.js posts them to
// /api/<Method>. Both modules have the same shape (see app.js).
export const SERVICE = "quellmark/updater/internal/wizard.Service.";
export const SHELL_RUNTIME = "/shell/runtime.js";

// Only the literal loopback address with an explicit port counts: a page
// that came from anywhere else never talks to an HTTP endpoint.
export function servedByPreviewServer(loc) {
  return loc.protocol === "http:" && loc.hostname === "127.0.0.1" && loc.port !== "";
}

export async function connect(loc) {
  const runtime = await import(servedByPreviewServer(loc) ? "./runtime.js" : SHELL_RUNTIME);
  const bridge = (method, argument) =>
    argument === undefined ? runtime.call(SERVICE + method) : runtime.call(SERVICE + method, argument);
  return { bridge, nativeWindow: runtime.currentWindow || null };
}
