// A memory card for updater.exe under Wine, played by a host folder: the
// prefix's drive letter links to it, and the volume list that Windows'
// PowerShell would print comes from the stand-in (tests/windows/
// fake_powershell.cpp), which reads it from a file this module rewrites to
// plug and unplug the card. The camera's photos are written by
// tests/windows/camera_photo.exe.
//
// Wine sets SystemRoot itself in every process it starts, so the stand-in
// takes the place of the prefix's own powershell.exe while the card exists;
// the updater runs with the system as it is. The environment is
// scripts/test-windows' (its throwaway prefix and keep-alive).
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { winPath } from "./updater.js";

const POWERSHELL = "drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe";

export const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

// Drive letters the prefix does not use yet.
function freeLetters() {
  const used = new Set(fs.readdirSync(path.join(process.env.WINEPREFIX, "dosdevices")));
  return [..."qrstuvwxy"].filter((l) => !used.has(`${l}:`) && !used.has(`${l}::`));
}

// The ID the volume script gives a card: its disk's, partition's and
// volume's own IDs.
const VOLUME_ID = [
  "USBSTOR\\DISK&VEN_GENERIC&PROD_SD_MMC\\058F63666485&0",
  "{4c0b2e59-9a27-4e1f-8f0e-2b6c7d1a8e31}",
  "\\\\?\\Volume{7e2f90c4-1d53-4b8a-a6f1-93c2d8e4b170}\\",
].join(":");

export class Card {
  // build: the Windows tree (absolute).
  constructor(build) {
    this.build = build;
    this.label = "KV270";
    this.id = VOLUME_ID;
    this.work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-win-card-"));
    this.root = path.join(this.work, "card");
    this.volumes = path.join(this.work, "volumes.json");
    this.runsFile = path.join(this.work, "powershell-runs");
    this.letter = null;
    this.photoCount = 0;
    this.clock = Math.floor(Date.now() / 1000) - 3600;
    fs.mkdirSync(path.join(this.root, "DCIM", "100QMARK"), { recursive: true });
    fs.writeFileSync(this.volumes, "[]");

    const ps = path.join(process.env.WINEPREFIX, POWERSHELL);
    this.powershell = { path: ps, kept: path.join(this.work, "powershell.exe.wine") };
    fs.mkdirSync(path.dirname(ps), { recursive: true });
    if (fs.existsSync(ps)) fs.renameSync(ps, this.powershell.kept);
    fs.copyFileSync(path.join(build, "tests/windows/fake_powershell.exe"), ps);
  }

  // What updater.exe needs in its environment to reach the stand-in's list
  // and to count the stand-in's runs.
  get env() {
    return { QM_FAKE_OUTPUT: winPath(this.volumes), QM_FAKE_RUNS: winPath(this.runsFile) };
  }

  // How many times the updater has run PowerShell so far.
  runs() {
    return fs.existsSync(this.runsFile) ? fs.readFileSync(this.runsFile, "utf8").split("\n").length - 1 : 0;
  }

  get drive() {
    return `${this.letter.toUpperCase()}:`;
  }

  // The card appears under a free drive letter (the first one, or the
  // second when `another`), then in the volume list.
  plug({ another = false } = {}) {
    const letters = freeLetters();
    this.letter = letters[another ? 1 : 0];
    fs.symlinkSync(this.root, path.join(process.env.WINEPREFIX, "dosdevices", `${this.letter}:`));
    const { bsize, blocks, bfree } = fs.statfsSync(this.root);
    const volume = {
      Path: `${this.drive}\\`,
      Label: this.label,
      FS: "FAT32",
      ID: this.id,
      Size: bsize * blocks,
      Free: bsize * bfree,
      Unit: 32768,
      External: true,
      ReadOnly: false,
      Disk: 2,
    };
    fs.writeFileSync(this.volumes, JSON.stringify([volume]));
  }

  // Safe removal: gone from the volume list, then its drive letter.
  unplug() {
    fs.writeFileSync(this.volumes, "[]");
    fs.rmSync(path.join(process.env.WINEPREFIX, "dosdevices", `${this.letter}:`));
    this.letter = null;
  }

  // Writes the photos that the camera will take, one per release, with a
  // single run of the helper (each Wine start costs time).
  preparePhotos(releases) {
    const shots = path.join(this.work, "photos");
    fs.mkdirSync(shots, { recursive: true });
    const args = releases.flatMap((release) => [winPath(path.join(shots, `${release}.JPG`)), release]);
    execFileSync("wine", [path.join(this.build, "tests/windows/camera_photo.exe"), ...args], { stdio: ["ignore", "ignore", "pipe"] });
    this.shots = shots;
  }

  // The camera takes a photo that reports `release` (one of preparePhotos'),
  // a minute after the one before: the newest photo has the latest time.
  // Returns its path under DCIM.
  takePhoto(release) {
    const name = `100QMARK/QMK_${String(++this.photoCount).padStart(4, "0")}.JPG`;
    const file = path.join(this.root, "DCIM", name);
    fs.copyFileSync(path.join(this.shots, `${release}.JPG`), file);
    const t = this.clock + 60 * this.photoCount;
    fs.utimesSync(file, t, t);
    return name;
  }

  // The names at the card's root, sorted.
  files() {
    return fs.readdirSync(this.root).sort();
  }

  // Puts the prefix back as it was and removes the card.
  remove() {
    if (this.letter) fs.rmSync(path.join(process.env.WINEPREFIX, "dosdevices", `${this.letter}:`), { force: true });
    fs.rmSync(this.powershell.path, { force: true });
    if (fs.existsSync(this.powershell.kept)) fs.renameSync(this.powershell.kept, this.powershell.path);
    fs.rmSync(this.work, { recursive: true, force: true });
  }
}
