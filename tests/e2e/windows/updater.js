// updater.exe under Wine for the browser tests of the Windows build, started
// through tests/windows/start-updater.sh with its stand-in browser; the
// environment is scripts/test-windows' (its prefix and keep-alive).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const ROOT = path.resolve(new URL("../../..", import.meta.url).pathname);
const START = path.join(ROOT, "tests/windows/start-updater.sh");

export const winPath = (p) => "Z:" + p.replaceAll("/", "\\");
export const codeOf = (address) => address.replace(/^.*#code=/, "");

// The run's secret that `page` gets for its code, as the updater sends it;
// call before the page opens the address.
export function tradedSecret(page) {
  return page.waitForResponse((r) => r.url().endsWith("/window/secret")).then(async (r) => (await r.json()).Secret);
}

function run(args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn("bash", args, { cwd: ROOT, env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { err += d; });
    child.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`start-updater: ${code}: ${err}`))));
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A simulated camera must lie in the temporary folder of the prefix's user;
// its state folder (journal, lock, the browser's profile) is beside it.
function cameraFolder() {
  const user = os.userInfo().username;
  const temp = path.join(process.env.WINEPREFIX, "drive_c/users", user, "Temp");
  fs.mkdirSync(temp, { recursive: true });
  const name = path.basename(fs.mkdtempSync(path.join(temp, "qm-page-")));
  fs.rmdirSync(path.join(temp, name));
  return { host: path.join(temp, name), state: path.join(temp, `.${name}-state`), win: `C:\\users\\${user}\\Temp\\${name}` };
}

// Starts updater.exe with `flags` in a fresh folder (WORK), with a demo
// camera when asked; resolves once it has started its browser.
export async function startUpdater(flags, { camera = false, env = {} } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-win-page-"));
  const cam = camera ? cameraFolder() : null;
  const all = cam ? [...flags, "-debug-camera", cam.win] : flags;
  const out = await run([START, work, ...all], { ...process.env, ...env });
  const address = out.trim().split("\n").at(-1);
  const file = (name) => path.join(work, name);
  return {
    work,
    address,
    // The exit status, once the updater has ended by itself.
    async status() {
      while (!fs.existsSync(file("updater.status")) || fs.readFileSync(file("updater.status"), "utf8") === "") {
        await sleep(100);
      }
      return Number(fs.readFileSync(file("updater.status"), "utf8").trim());
    },
    running: () => !fs.existsSync(file("updater.status")),
    // Every file the run left but the browser's record (which holds the
    // address), as [name, text].
    texts() {
      const out = [];
      const walk = (dir) => {
        for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
          const p = path.join(dir, e.name);
          if (e.isDirectory()) walk(p);
          else if (!e.name.startsWith("stand-in.record")) out.push([p, fs.readFileSync(p, "latin1")]);
        }
      };
      walk(work);
      for (const dir of cam ? [cam.host, cam.state] : []) if (fs.existsSync(dir)) walk(dir);
      return out;
    },
    // Closes the window (the stand-in ends) and, should the updater still
    // run after that, ends it by its id.
    async end() {
      fs.writeFileSync(file("stand-in.record.end"), "");
      for (let i = 0; i < 100 && this.running(); i++) await sleep(100);
      if (this.running() && fs.existsSync(file("updater.pid"))) {
        try { process.kill(Number(fs.readFileSync(file("updater.pid"), "utf8"))); } catch { /* gone meanwhile */ }
      }
      for (const dir of [work, ...(cam ? [cam.host, cam.state] : [])]) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
