// The latency of a page call (POST /api/Snapshot with the run's secret) on
// the preview server in its window mode, first alone, then while 200 other
// connections each send a request head a byte a second (a connection the
// server ends is opened again, so 200 are held throughout). Each call comes
// on a connection of its own, as after the browser's idle ones were closed.
//   node slow_clients.mjs PREVIEW_SERVER [CALLS]
// Only the loopback address is used; the run ends by itself.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const [server, callsArg] = process.argv.slice(2);
const CALLS = Number(callsArg || 40);
const SLOW = 200;

const home = fs.mkdtempSync(path.join(os.tmpdir(), "qm-bridge-bench-"));
fs.mkdirSync(path.join(home, "tmp"));
const child = spawn(server, ["-demo", "-secret"], {
  env: { ...process.env, HOME: home, TMPDIR: path.join(home, "tmp") },
  stdio: ["ignore", "pipe", "ignore"],
});
const address = new URL(await new Promise((resolve) => readline.createInterface({ input: child.stdout }).once("line", resolve)));
const port = Number(address.port);

function post(where, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method: "POST", path: where, agent: false, headers: {
      Host: address.host, Origin: address.origin, "Content-Type": "application/json", ...headers } }, (res) => {
      let body = "";
      res.on("data", (d) => { body += d; });
      res.on("end", () => resolve({ status: res.statusCode, body }));
    });
    req.setTimeout(60000, () => req.destroy(new Error("no answer in 60 s")));
    req.on("error", reject);
    req.end("{}");
  });
}

const traded = await post("/window/secret", { "X-Quellmark-Code": address.hash.replace(/^#code=/, "") });
if (traded.status !== 200) throw new Error(`the code bought nothing: ${traded.status}`);
const secret = JSON.parse(traded.body).Secret;

async function measure() {
  const ms = [];
  let failed = 0;
  for (let i = 0; i < CALLS; i++) {
    const start = process.hrtime.bigint();
    try {
      const answer = await post("/api/Snapshot", { "X-Quellmark-Secret": secret });
      if (answer.status !== 200) failed++;
    } catch {
      failed++;
    }
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))].toFixed(1);
  return `median ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${ms.at(-1).toFixed(1)} ms, failed ${failed}/${CALLS}`;
}

const head = `POST /api/Snapshot HTTP/1.1\r\nHost: ${address.host}\r\nContent-Type: application/json\r\n`;
let dripping = true;
let ended = 0;
const sockets = new Set();
function slowClient() {
  const s = net.connect(port, "127.0.0.1");
  let sent = 0;
  sockets.add(s);
  s.on("error", () => {});
  s.on("close", () => {
    sockets.delete(s);
    ended++;
    if (dripping) slowClient();
  });
  s.write(head[sent++]);
  s.timer = setInterval(() => { if (!s.destroyed) s.write(head[sent++ % head.length]); }, 1000);
  s.on("close", () => clearInterval(s.timer));
}

console.log(`page call alone:            ${await measure()}`);
for (let i = 0; i < SLOW; i++) slowClient();
await new Promise((resolve) => setTimeout(resolve, 2000));
console.log(`with ${SLOW} slow connections: ${await measure()}`);
console.log(`slow connections ended by the server (and opened again): ${ended}`);
dripping = false;
for (const s of sockets) s.destroy();
child.kill("SIGTERM");
await new Promise((resolve) => child.on("exit", resolve));
fs.rmSync(home, { recursive: true, force: true });
