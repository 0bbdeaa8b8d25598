// The preview server's guards, each checked with a plain HTTP client: it
// answers only its own page, over the loopback address, and never falls over.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import zlib from "node:zlib";
import { startServer, refusedStart, post, throwawayHome } from "./lib/server.js";

// A raw request, so that Host and every other header are exactly as given.
function request(base, { method = "POST", path: p = "/api/Snapshot", headers = {}, body = "{}" } = {}) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: url.hostname, port: url.port, method, path: p, headers, agent: false }, (res) => {
      let text = "";
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    if (method !== "GET") req.end(body);
    else req.end();
  });
}

const good = (host) => ({ Host: host, "Content-Type": "application/json", "X-Quellmark-Preview": "1" });

describe("requests", () => {
  let server;
  let host;
  before(async () => {
    server = await startServer(["-preview"]);
    host = new URL(server.url).host;
  });
  after(async () => { await server.stop(); });

  const KiB64 = 64 * 1024;
  // A valid Act request of exactly n bytes.
  const padded = (n) => {
    const head = '{"Action":"details","Value":"';
    return head + "x".repeat(n - head.length - 2) + '"}';
  };

  const cases = [
    ["a well-formed Snapshot", (h) => ({ headers: good(h) }), 200],
    ["JSON with a charset", (h) => ({ headers: { ...good(h), "Content-Type": "application/json; charset=utf-8" } }), 200],
    ["no preview header", (h) => ({ headers: { Host: h, "Content-Type": "application/json" } }), 403],
    ["a preview header other than 1", (h) => ({ headers: { ...good(h), "X-Quellmark-Preview": "true" } }), 403],
    ["no Content-Type", (h) => ({ headers: { Host: h, "X-Quellmark-Preview": "1" } }), 415],
    ["a Content-Type of text/plain", (h) => ({ headers: { ...good(h), "Content-Type": "text/plain" } }), 415],
    ["a form post", (h) => ({ headers: { ...good(h), "Content-Type": "application/x-www-form-urlencoded" } }), 415],
    ["another host name", () => ({ headers: good("evil.test") }), 403],
    ["localhost instead of the address", (h) => ({ headers: good(h.replace("127.0.0.1", "localhost")) }), 403],
    ["another port", (h) => ({ headers: good("127.0.0.1:1") }), 403],
    ["a page from another host", () => ({ method: "GET", path: "/", headers: { Host: "evil.test" } }), 403],
    ["a call from a page of another origin", (h) => ({ headers: { ...good(h), Origin: "http://evil.test" } }), 403],
    ["a call from an opaque origin", (h) => ({ headers: { ...good(h), Origin: "null" } }), 403],
    ["a call from its own origin", (h) => ({ headers: { ...good(h), Origin: `http://${h}` } }), 200],
    ["malformed JSON for Snapshot", (h) => ({ headers: good(h), body: "{" }), 400],
    ["malformed JSON for Act", (h) => ({ path: "/api/Act", headers: good(h), body: '{"Action": "begin"' }), 400],
    ["a request of the wrong type", (h) => ({ path: "/api/Act", headers: good(h), body: '{"Action": 5}' }), 400],
    ["a request that is not an object", (h) => ({ path: "/api/Act", headers: good(h), body: "[1, 2]" }), 400],
    ["malformed JSON for CancelScan", (h) => ({ path: "/api/CancelScan", headers: good(h), body: "nope" }), 400],
    ["a body of exactly 64 KiB", (h) => ({ path: "/api/Act", headers: good(h), body: padded(KiB64) }), 200],
    ["a body over 64 KiB", (h) => ({ path: "/api/Act", headers: good(h), body: padded(KiB64 + 1) }), 413],
    ["a body of a megabyte", (h) => ({ path: "/api/Act", headers: good(h), body: padded(1 << 20) }), 413],
    ["an unknown method", (h) => ({ path: "/api/IsBusy", headers: good(h) }), 404],
    ["a GET of the bridge", (h) => ({ method: "GET", path: "/api/Snapshot", headers: { Host: h } }), 404],
  ];
  for (const [what, build, status] of cases) {
    it(`${what}: ${status}`, async () => {
      const res = await request(server.url, build(host));
      assert.equal(res.status, status, res.body);
      if (status === 200) assert.equal(JSON.parse(res.body).State, "welcome");
    });
  }

  it("still answers after every refusal", async () => {
    assert.equal((await post(server.url, "Snapshot")).Readonly, true);
  });

  const files = [
    ["/", "text/html; charset=utf-8", /<script type="module" src="\/app.js">/],
    ["/index.html", "text/html; charset=utf-8", /id="app"/],
    ["/app.js", "text/javascript; charset=utf-8", /window.refresh/],
    ["/style.css", "text/css; charset=utf-8", /\.titlebar/],
  ];
  for (const [p, type, content] of files) {
    it(`serves ${p} as ${type}`, async () => {
      const res = await request(server.url, { method: "GET", path: p, headers: { Host: host } });
      assert.equal(res.status, 200);
      assert.equal(res.headers["content-type"], type);
      assert.match(res.body, content);
      assert.equal(res.headers["x-content-type-options"], "nosniff");
    });
  }

  it("the page may load nothing from elsewhere", async () => {
    const res = await request(server.url, { method: "GET", path: "/", headers: { Host: host } });
    assert.match(res.headers["content-security-policy"], /default-src 'self'/);
    assert.match(res.headers["content-security-policy"], /frame-ancestors 'none'/);
  });

  it("a file that is not packed is not found", async () => {
    for (const p of ["/missing.js", "/../CMakeLists.txt", "/%2e%2e/etc/passwd"]) {
      const res = await request(server.url, { method: "GET", path: p, headers: { Host: host } });
      assert.equal(res.status, 404, p);
    }
  });
});

// Sends `bytes` as they are over one connection and collects everything the
// server answers until it closes the connection; `end` also closes the
// sending side at once.
function raw(base, bytes, { end = false } = {}) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(url.port), url.hostname, () => {
      socket.write(bytes);
      if (end) socket.end();
    });
    let text = "";
    socket.on("data", (d) => { text += d; });
    socket.on("error", reject);
    socket.on("close", () => {
      const status = /^HTTP\/1\.1 (\d+)/.exec(text);
      resolve({ status: status ? Number(status[1]) : null, text });
    });
  });
}

// A request's head as a client would write it, with `lines` as its headers.
const head = (p, lines) => `POST ${p} HTTP/1.1\r\n${lines.join("\r\n")}\r\n\r\n`;

describe("bad input", () => {
  let server;
  let host;
  before(async () => {
    server = await startServer(["-preview"]);
    host = new URL(server.url).host;
  });
  after(async () => { await server.stop(); });

  const bridge = (h) => [`Host: ${h}`, "Content-Type: application/json", "X-Quellmark-Preview: 1"];
  const gzipped = zlib.gzipSync('{"Action":"details"}');
  const deflated = zlib.deflateSync('{"Action":"details"}');

  const cases = [
    ["a well-formed request", (h) => head("/api/Act", [...bridge(h), "Content-Length: 2"]) + "{}", 200],
    ["a chunked body", (h) => head("/api/Act", [...bridge(h), "Transfer-Encoding: chunked"]) + "2\r\n{}\r\n0\r\n\r\n", 411],
    ["a chunked body to a file path", (h) => head("/index.html", [`Host: ${h}`, "Transfer-Encoding: chunked"]) + "0\r\n\r\n", 411],
    ["a gzip body", (h) => Buffer.concat([Buffer.from(head("/api/Act", [...bridge(h), "Content-Encoding: gzip", `Content-Length: ${gzipped.length}`])), gzipped]), 415],
    ["a deflate body", (h) => Buffer.concat([Buffer.from(head("/api/Act", [...bridge(h), "Content-Encoding: deflate", `Content-Length: ${deflated.length}`])), deflated]), 415],
    ["two Host headers, ours first", (h) => head("/api/Snapshot", [...bridge(h), "Host: evil.test", "Content-Length: 2"]) + "{}", 400],
    ["two Host headers, ours last", (h) => head("/api/Snapshot", ["Host: evil.test", ...bridge(h), "Content-Length: 2"]) + "{}", 400],
    ["the same Host twice", (h) => head("/api/Snapshot", [...bridge(h), `Host: ${h}`, "Content-Length: 2"]) + "{}", 400],
  ];
  for (const [what, build, status] of cases) {
    it(`${what}: ${status}`, async () => {
      const res = await raw(server.url, build(host));
      assert.equal(res.status, status, res.text);
    });
  }

  it("a call from another origin is refused on its head, its body never awaited: 403", async () => {
    const res = await raw(server.url, head("/api/Act", [...bridge(host), "Origin: http://evil.test", "Content-Length: 100"]));
    assert.equal(res.status, 403, res.text);
    assert.equal(res.text.match(/^HTTP\/1\.1 /gm).length, 1, res.text);
  });

  it("a body of unknown length, ended by closing: 411", async () => {
    const res = await raw(server.url, head("/api/Act", bridge(host)) + "{}", { end: true });
    assert.equal(res.status, 411, res.text);
  });

  it("a head larger than 32 KiB: 400, and the connection ends", async () => {
    const filler = Array.from({ length: 40 }, (_, i) => `X-Filler-${i}: ${"f".repeat(1000)}`);
    const res = await raw(server.url, head("/api/Snapshot", [...bridge(host), ...filler, "Content-Length: 2"]) + "{}");
    assert.equal(res.status, 400, res.text.slice(0, 200));
    assert.equal(res.text.match(/^HTTP\/1\.1 /gm).length, 1, res.text.slice(0, 400));
  });

  // More slow clients than the server has workers, each sending a byte at
  // a time: the server drops each of them and answers a good request.
  it("slow clients are dropped and cannot hold the server", { timeout: 120_000 }, async () => {
    const url = new URL(server.url);
    const slow = [];
    for (let i = 0; i < 20; i++) {
      // Half of them are slow in the head, half in the body.
      const text = i % 2 === 0
        ? head("/api/Snapshot", [...bridge(host), "Content-Length: 2"]) + "{}"
        : head("/api/Act", [...bridge(host), "Content-Length: 400"]) + `{"Action":"details","Value":"${"x".repeat(400)}`;
      const start = i % 2 === 0 ? 20 : text.length - 380;
      const socket = net.connect(Number(url.port), url.hostname);
      let sent = start;
      let timer;
      let answer = "";
      socket.on("data", (d) => { answer += d; });
      // The client never sends its last byte: only the server ends this.
      const dropped = new Promise((resolve) => {
        socket.on("close", () => { clearInterval(timer); resolve(answer); });
        socket.on("error", () => {});
      });
      socket.on("connect", () => {
        socket.write(text.slice(0, start));
        timer = setInterval(() => {
          if (sent < text.length - 1) socket.write(text[sent++]);
        }, 300);
      });
      slow.push({ socket, dropped });
    }
    try {
      const answered = await request(server.url, { headers: good(host) });
      assert.equal(answered.status, 200);
      for (const { dropped } of slow) assert.doesNotMatch(await dropped, /^HTTP\/1\.1 200/);
    } finally {
      for (const { socket } of slow) socket.destroy();
    }
  });

  it("still answers after every refusal", async () => {
    assert.equal((await post(server.url, "Snapshot")).Readonly, true);
  });
});

describe("start", () => {
  const refused = [
    [["-preview", "-listen", "0.0.0.0:0"], /127\.0\.0\.1/],
    [["-preview", "-listen", "localhost:0"], /127\.0\.0\.1/],
    [["-preview", "-listen", "127.0.0.2:0"], /127\.0\.0\.1/],
    [["-preview", "-listen", "[::1]:0"], /127\.0\.0\.1/],
    [["-preview", "-listen", "127.0.0.1:65536"], /port/],
    [["-preview", "-listen", "127.0.0.1"], /port/],
    [["-preview", "-bogus"], /bogus/],
  ];
  for (const [flags, message] of refused) {
    it(`refuses ${flags.slice(1).join(" ")}`, async () => {
      const { code, stdout, stderr } = await refusedStart(flags);
      assert.equal(code, 2);
      assert.equal(stdout, "");
      assert.match(stderr, message);
    });
  }

  it("prints its address first and serves on it", async () => {
    const server = await startServer(["-preview", "-listen", "127.0.0.1:0"]);
    try {
      assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
      assert.equal((await post(server.url, "Snapshot")).State, "welcome");
    } finally {
      await server.stop();
    }
  });

  it("a second demo server over the same journal is refused by the lock", async () => {
    const first = await startServer(["-demo"]);
    try {
      await assert.rejects(startServer(["-demo"], first.home), /another updater may be running/);
    } finally {
      await first.stop();
    }
  });
});

describe("report and close", () => {
  // A browser tab has no save dialog of the updater's: the page is handed
  // the report and fetches its bytes for the browser's downloads.
  it("without -report-file the report is handed to the page", async () => {
    const server = await startServer(["-demo"]);
    try {
      const headers = { "Content-Type": "application/json", "X-Quellmark-Preview": "1" };
      const answer = await fetch(new URL("api/Act", server.url), { method: "POST", headers, body: JSON.stringify({ Action: "report" }) });
      assert.equal(answer.status, 200);
      assert.equal(answer.headers.get("X-Quellmark-Report"), "Quellmark-update-report.json");
      const v = await answer.json();
      assert.equal(v.State, "welcome");
      assert.equal(v.Error, "");
      assert.equal(v.Notice, "report.downloaded");
      const bytes = await fetch(new URL("window/report", server.url), { method: "POST", headers, body: "{}" });
      assert.equal(bytes.status, 200);
      assert.ok("ToolBuildDate" in (await bytes.json()));
    } finally {
      await server.stop();
    }
  });

  // An older file (longer than the report, open to all) is replaced; a new one is created.
  for (const older of ["an older file whose content must go".repeat(100), null]) {
    const what = older ? "replaces the file" : "creates a new file";
    it(`the report ${what}, readable by its owner only (0600), and counts as saved`, async () => {
      const home = throwawayHome();
      const file = path.join(home, "report.json");
      if (older) fs.writeFileSync(file, older, { mode: 0o644 });
      const server = await startServer(["-demo", "-report-file", file], home);
      try {
        const v = await post(server.url, "Act", { Action: "report" });
        assert.equal(v.Notice, "report.saved");
        assert.equal(v.State, "welcome");
        assert.equal(fs.statSync(file).mode & 0o777, 0o600);
        const report = JSON.parse(fs.readFileSync(file, "utf8"));
        assert.equal(report.ToolVersion, "0.3.4");
      } finally {
        await server.stop();
      }
    });
  }

  it('"close" ends the server with status 0 after answering', async () => {
    const server = await startServer(["-demo"]);
    const v = await post(server.url, "Act", { Action: "close" });
    assert.equal(v.State, "welcome");
    const { code, signal } = await server.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
  });
});
