// updater.exe under Wine on a real card (no -demo), its window the stand-in
// browser: Debian's Chromium clicks the whole update of a camera at V1.1.3
// through, while the test plays the camera and the user's hands (card.js):
// it releases the card as Windows' safe removal does, takes the photo each
// pass asks for and plugs the card back in. After each preparation the card
// holds the pass's images; at the end it holds what a finished update
// leaves, and the journal under the prefix's %APPDATA% says so. The
// updater's configuration folder in the prefix (scripts/test-windows'
// throwaway one) is emptied before and after.
//   QM_WIN_BUILD  the Windows tree (absolute)
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { appWindow, launch } from "../lib/browser.js";
import { PASSES, inLanguage, restartCamera } from "../lib/flow.js";
import { press, settled, texts } from "../lib/page.js";
import { Card, sha256 } from "./card.js";
import { startUpdater, codeOf, tradedSecret } from "./updater.js";

const BUILD = process.env.QM_WIN_BUILD;
const CONFIG = path.join(process.env.WINEPREFIX, "drive_c/users", os.userInfo().username,
  "AppData/Roaming/QuellmarkFirmwareUpdater");
const JOURNAL = path.join(CONFIG, "session-incremental-v3.json");
// The browser's profile: in the local folder, which does not roam.
const LOCAL = path.join(process.env.WINEPREFIX, "drive_c/users", os.userInfo().username,
  "AppData/Local/QuellmarkFirmwareUpdater");

// What each pass leaves at the card's root: name -> the packed image.
const PAYLOADS = [
  { "BT40713C.bin": "kill-lag/BT40713C.bin", "FW_K7Q2.bin": "kill-lag/FW_K7Q2.bin" },
  { "BT40713C.bin": "kill-lag/BT40713C.bin", "FW_K7Q2.bin": "kill-lag/FW_K7Q2.bin" },
  { "FW_K7Q2.bin": "flash-wb/FW_K7Q2.bin" },
  { "FW_K7Q2.bin": "misfire/FW_K7Q2.bin" },
  { "FW_K7Q2.bin": "latest/FW_K7Q2.bin" },
];
const image = (name) => sha256(path.join(BUILD, "generated/firmware", name));

// The card's root as name -> digest, DCIM as "folder".
function root(card) {
  const out = {};
  for (const name of card.files()) {
    const file = path.join(card.root, name);
    out[name] = fs.statSync(file).isDirectory() ? "folder" : sha256(file);
  }
  return out;
}

// A photo's identity in the journal: the digest of its EXIF segment's body
// (the camera writes the segment right after the start of the image).
function exifDigest(file) {
  const bytes = fs.readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 4)], [0xff, 0xd8, 0xff, 0xe1]);
  const body = bytes.subarray(6, 4 + bytes.readUInt16BE(4));
  return crypto.createHash("sha256").update(body).digest("hex");
}

const expectedRoot = (pass) => ({
  DCIM: "folder",
  ...Object.fromEntries(Object.entries(PAYLOADS[pass - 1]).map(([name, img]) => [name, image(img)])),
});

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

describe("the update of a real card on the Windows build", () => {
  it("takes a camera at V1.1.3 to V1.2.4 through every pass and ends the updater with the window", async (t) => {
    fs.rmSync(CONFIG, { recursive: true, force: true }); // no session of an earlier run
    const card = new Card(BUILD);
    let updater = null;
    t.after(async () => {
      if (updater) await updater.end();
      card.remove();
      fs.rmSync(CONFIG, { recursive: true, force: true });
      fs.rmSync(LOCAL, { recursive: true, force: true });
    });
    card.preparePhotos(["V1.1.3", ...PASSES.slice(1)]);
    card.takePhoto("V1.1.3");
    card.plug();

    updater = await startUpdater(["-locale", "en"], { env: card.env });
    const profile = fs.readFileSync(path.join(updater.work, "stand-in.record"), "utf8").split(/\r?\n/)
      .find((line) => line.startsWith("--user-data-dir="));
    assert.equal(profile, `--user-data-dir=C:\\users\\${os.userInfo().username}\\AppData\\Local\\QuellmarkFirmwareUpdater\\browser`);
    assert.ok(fs.existsSync(path.join(LOCAL, "browser")), "the profile folder was not made");
    const page = await appWindow(browser.context);
    const secret = tradedSecret(page);
    await page.goto(updater.address);
    await page.locator("main#main").waitFor();
    const ui = inLanguage(page, "en");
    const { table, fill } = ui;
    const cards = page.locator(".card");
    const paragraph = (key, vars) => page.locator("main p", { hasText: fill(key, vars) });

    assert.equal(await ui.heading(), table["welcome.title"]);
    assert.equal(await page.locator("main .mode").count(), 0, "not a demo");
    await ui.click("welcome.begin");
    await ui.tick("start.battery", "start.backup", "start.photoTaken");
    await ui.click("next");
    assert.equal(await ui.heading(), table["select.title"]);
    const [shown] = await texts(cards);
    assert.match(shown, /^KV270 · .* · Q:$/);
    // PowerShell runs of each pass, from the card's selection to the
    // confirmed safe removal: each is a fresh powershell.exe with a limit
    // of its own, and each one that is slow or fails stops the pass.
    const runsPerPass = [];
    let runsBefore = card.runs();
    await press(page, cards.first());

    for (const [i, version] of PASSES.entries()) {
      const pass = i + 1;
      assert.equal(await ui.heading(), fill("review.version", { version }), `review of pass ${pass}`);
      assert.equal(await ui.stepCount(), fill("pass", { pass, total: 5 }));
      if (pass >= 3) {
        assert.equal(await paragraph("photo.observed", { version: PASSES[i - 1] }).count(), 1, `photo before pass ${pass}`);
      }
      if (pass === 1) await ui.tick("photo.fresh");
      await ui.click("prepare.version", { version });

      // Windows cannot release the card: the user does, then confirms.
      assert.equal(await ui.heading(), table["eject.title"], `release after pass ${pass}`);
      assert.equal(await paragraph("eject.manual.body.windows").count(), 1);
      assert.deepEqual(root(card), expectedRoot(pass), `the card after preparing pass ${pass}`);
      if (pass === 1) {
        // Confirmed while Windows still lists the card: refused.
        await ui.tick("eject.check");
        await ui.click("eject.manual");
        assert.equal(await ui.heading(), table["problem.removal.title"]);
        assert.equal(await paragraph("error.eject").count(), 1);
        await ui.click("retry");
        assert.equal(await ui.heading(), table["eject.title"]);
      }
      card.unplug();
      await ui.tick("eject.check");
      await ui.click("eject.manual");

      assert.equal(await ui.heading(), table["camera.title"], `restart after pass ${pass}`);
      runsPerPass.push(card.runs() - runsBefore);
      await restartCamera(ui, pass);
      assert.equal(await cards.count(), 0);
      if (pass >= 2) card.takePhoto(version);
      // Windows may give the card back under another letter.
      card.plug({ another: pass === 3 });
      if (pass >= 2) {
        await ui.tick("reconnect.step.photo");
        await ui.box("reconnect.step.connected").check();
        await settled(page);
      } else {
        await ui.click("refresh");
      }
      assert.deepEqual((await texts(cards)).map((s) => s.split(" · ").at(-1)), [card.drive]);
      runsBefore = card.runs();
      await press(page, cards.first());
    }
    t.diagnostic(`PowerShell runs per pass, selection to safe removal: ${runsPerPass.join(", ")}`);
    // Measured here: 12, 13, 11, 10, 10 (pass 1 with a removal confirmed
    // too early). Each run is one more chance for a slow PowerShell to stop
    // a pass: more than that is a change to look at.
    assert.ok(runsPerPass.every((n) => n >= 1 && n <= 13), `PowerShell runs per pass: ${runsPerPass}`);

    assert.equal(await ui.heading(), table["complete.title"]);
    assert.equal(await ui.stepCount(), fill("progress.complete", { total: 5 }));
    assert.equal(await paragraph("photo.observed", { version: "V1.2.4" }).count(), 1);

    // What a finished update leaves: the last firmware, the bootloader gone,
    // nothing half-written, every photo as the camera wrote it.
    assert.deepEqual(root(card), expectedRoot(5));
    const photos = fs.readdirSync(path.join(card.root, "DCIM/100QMARK")).sort();
    assert.deepEqual(photos, ["QMK_0001.JPG", "QMK_0002.JPG", "QMK_0003.JPG", "QMK_0004.JPG", "QMK_0005.JPG"]);
    for (const [n, release] of ["V1.1.3", ...PASSES.slice(1)].entries()) {
      assert.equal(sha256(path.join(card.root, "DCIM/100QMARK", photos[n])), sha256(path.join(card.shots, `${release}.JPG`)));
    }

    const text = fs.readFileSync(JOURNAL, "utf8");
    const journal = JSON.parse(text);
    const first = path.join(card.shots, "V1.1.3.JPG");
    assert.deepEqual(
      { State: journal.State, Pass: journal.Pass, Completed: journal.Completed, VerifiedPass: journal.VerifiedPass },
      { State: "complete", Pass: 5, Completed: 5, VerifiedPass: 5 },
    );
    assert.equal(journal.Simulated, false);
    assert.equal(journal.TargetID, card.id);
    assert.deepEqual(journal.Photo, {
      Path: "Q:\\DCIM\\100QMARK\\QMK_0001.JPG",
      Make: "Quellmark",
      Model: "KV270",
      Software: "V1.1.3",
      SHA256: exifDigest(first),
      Size: fs.statSync(first).size,
    });
    assert.deepEqual(journal.Owned, { "FW_K7Q2.bin": image("latest/FW_K7Q2.bin") });
    assert.deepEqual(journal.Pending, {});
    const last = path.join(card.root, "DCIM/100QMARK/QMK_0005.JPG");
    assert.equal(journal.CheckedPhoto, `DCIM/100QMARK/QMK_0005.JPG\0${fs.statSync(last).size}\0${exifDigest(last)}`);
    const milestones = journal.Events.filter((e) => ["verified", "ejected-user", "complete"].includes(e.Kind))
      .map((e) => [e.Kind, e.Detail]);
    assert.deepEqual(milestones, [
      ...PASSES.flatMap((_, i) => [["verified", `pass ${i + 1} final files verified`], ["ejected-user", "safe removal confirmed"]]),
      ["complete", "camera reports V1.2.4"],
    ]);
    assert.ok(!text.includes(await secret), "the secret is in the journal");
    assert.deepEqual(fs.readdirSync(CONFIG).sort(), ["session-incremental-v3.json", "session.lock"]);
    assert.ok(!text.includes(codeOf(updater.address)), "the code is in the journal");

    const closed = new Promise((resolve) => page.once("close", () => resolve(true)));
    await ui.footer("close").click();
    assert.equal(await closed, true);
    assert.equal(await updater.status(), 0);
  });
});
