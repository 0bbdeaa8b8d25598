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
export const secretOf = (address) => address.replace(/^.*#secret=/, "");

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

// Starts updater.exe with `flags` in a fresh folder (WORK), with a demo
// camera there when asked; resolves once it has started its browser.
export async function startUpdater(flags, { camera = false, env = {} } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-win-page-"));
  const all = camera ? [...flags, "-debug-camera", winPath(path.join(work, "camera"))] : flags;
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
          else if (!e.name.startsWith("stand-in.record")) out.push([path.relative(work, p), fs.readFileSync(p, "latin1")]);
        }
      };
      walk(work);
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
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}
