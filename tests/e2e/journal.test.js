// The server started over a journal that cannot be used: it starts, and the
// page gets the error screen for the journal instead of a dead server.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { startServer, post, throwawayHome } from "./lib/server.js";

const JOURNAL = "session-incremental-v3.json";

// A throwaway home whose journal (in the configuration folder) `make` creates.
function homeWithJournal(make) {
  const home = throwawayHome();
  const config = path.join(home, "home", ".config", "QuellmarkFirmwareUpdater");
  fs.mkdirSync(config, { recursive: true });
  make(path.join(config, JOURNAL));
  return { home, config };
}

describe("an unusable journal at start", () => {
  const cases = [
    {
      what: "400 KB of [",
      make: (p) => fs.writeFileSync(p, "[".repeat(400 * 1024)),
      detail: /^session: session: JSON nested deeper than 64 levels; kept a copy as .*\.damaged-\d{8}T\d{6}Z$/,
      copies: 1,
    },
    {
      what: "a FIFO",
      make: (p) => execFileSync("mkfifo", [p]),
      detail: /^session: open .*: not a regular file$/,
      copies: 0,
    },
    {
      what: "a folder",
      make: (p) => fs.mkdirSync(p),
      detail: /^session: open .*: is a folder, not a file$/,
      copies: 0,
    },
  ];
  for (const c of cases) {
    it(`${c.what}: the error screen for the journal`, async () => {
      const { home, config } = homeWithJournal(c.make);
      const server = await startServer([], home);
      try {
        const view = await post(server.url, "Snapshot");
        assert.equal(view.State, "error");
        assert.equal(view.Error, "session");
        assert.match(view.Detail, c.detail);
        const copies = fs.readdirSync(config).filter((n) => n.startsWith(JOURNAL + ".damaged-"));
        assert.equal(copies.length, c.copies);
        assert.equal((await post(server.url, "Act", { Action: "retry" })).State, "resume");
      } finally {
        const { code, signal } = await server.stop();
        assert.equal(signal, "SIGTERM", `ended by itself with ${code}`);
        fs.rmSync(home, { recursive: true, force: true });
      }
    });
  }
});
