// The yardstick for the window: Debian's Chromium, headless, loading the same
// page from the preview server. Prints
//   rendered-ms <from launch to the welcome screen drawn>
//   pss-kib <all of Chromium's processes, one second later>
// Usage: node chromium_yardstick.mjs URL E2E_FOLDER (where playwright-core is installed)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const [url, e2e] = process.argv.slice(2);
const { chromium } = createRequire(path.join(e2e, "package.json"))("playwright-core");

function parents() {
  const parent = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const rest = text.slice(text.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(name), Number(rest[1]));
    } catch {
      // ended meanwhile
    }
  }
  return parent;
}

function pssKib(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n").find((l) => l.startsWith("Pss:"));
    return line ? Number(line.split(/\s+/)[1]) : 0;
  } catch {
    return 0;
  }
}

// Every descendant of this process: Chromium and its helpers, not node.
function descendantsPssKib() {
  const parent = parents();
  let total = 0;
  for (const pid of parent.keys()) {
    for (let p = parent.get(pid); p > 1; p = parent.get(p)) {
      if (p === process.pid) {
        total += pssKib(pid);
        break;
      }
      if (!parent.has(p)) break;
    }
  }
  return total;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qm-yardstick-"));
const start = performance.now();
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QM_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  viewport: { width: 820, height: 600 },
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
const page = context.pages()[0] || (await context.newPage());
await page.goto(url);
await page.waitForSelector("#app h1");
await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
console.log(`rendered-ms ${(performance.now() - start).toFixed(0)}`);
await new Promise((r) => setTimeout(r, 1000));
console.log(`pss-kib ${descendantsPssKib()}`);
await context.close();
fs.rmSync(profile, { recursive: true, force: true });
