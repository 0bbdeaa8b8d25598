// Starts a preview server of its own for a test that needs a fresh one: in a
// mode of its own, restarted over the same folders, or ended by the test.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

export const SERVER = process.env.QM_PREVIEW_SERVER;

// Folders that stand in for the user's home and temporary folder, so that
// the demo camera and its journal live and die with the test.
export function throwawayHome() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qm-e2e-"));
  fs.mkdirSync(path.join(dir, "home"));
  fs.mkdirSync(path.join(dir, "tmp"));
  return dir;
}

// Runs the server with `flags` over the folders of `home`. Resolves with its
// address once it has printed it, or rejects with what it wrote on failing.
export function startServer(flags, home = throwawayHome()) {
  if (!SERVER) throw new Error("QM_PREVIEW_SERVER is not set (run the tests through run.sh)");
  const env = { ...process.env, HOME: path.join(home, "home"), TMPDIR: path.join(home, "tmp") };
  delete env.XDG_CONFIG_HOME;
  const child = spawn(SERVER, flags, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  // The lines of standard output, as they come.
  const lines = [];
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else lines.push(line);
  });
  const nextLine = () => (lines.length > 0 ? Promise.resolve(lines.shift()) : new Promise((resolve) => waiting.push(resolve)));
  const first = new Promise((resolve, reject) => {
    nextLine().then(resolve);
    exited.then(({ code }) => reject(new Error(`preview-server exited with ${code}: ${stderr}`)));
  });
  return first.then((url) => ({
    url,
    home,
    exited,
    // The next line the server writes on standard output after its address.
    nextLine,
    // What the server has written on standard error so far.
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      return exited;
    },
  }));
}

// Runs the server expecting it to refuse to start.
export async function refusedStart(flags) {
  const home = throwawayHome();
  const env = { ...process.env, HOME: path.join(home, "home"), TMPDIR: path.join(home, "tmp") };
  const child = spawn(SERVER, flags, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => { stdout += d; });
  child.stderr.on("data", (d) => { stderr += d; });
  const code = await new Promise((resolve) => child.on("exit", resolve));
  return { code, stdout, stderr };
}

// One POST of the HTTP bridge, as the page sends it.
export async function post(url, method, body = {}) {
  const response = await fetch(new URL("api/" + method, url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quellmark-Preview": "1" },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method}: HTTP ${response.status}`);
  return response.json();
}
