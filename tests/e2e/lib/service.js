// Plain calls to the service behind the server, as the page makes them.
import { serverUrl } from "./browser.js";

export async function call(method, body = {}) {
  const response = await fetch(new URL("api/" + method, serverUrl()), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quellmark-Preview": "1" },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method}: HTTP ${response.status}`);
  return response.json();
}

export const act = (request) => call("Act", request);
