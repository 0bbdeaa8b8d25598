// Canned View records with the service's JSON shape, for page tests that
// answer the page's calls themselves.
import fs from "node:fs";

const locale = (name) => JSON.parse(fs.readFileSync(new URL(`../../../assets/locales/${name}.json`, import.meta.url), "utf8"));

export const catalogues = { en: locale("en"), "zh-Hans": locale("zh-Hans") };

export const RELEASE = { 1: "V1.1.6A", 2: "V1.1.6A", 3: "V1.2.0", 4: "V1.2.1D", 5: "V1.2.4" };

export function card(n, fields = {}) {
  return {
    ID: `card-${n}`,
    Path: `/media/CARD${n}`,
    Label: `CARD${n}`,
    Device: `/dev/sd${String.fromCharCode(97 + n)}1`,
    Parent: "",
    FS: "FAT32",
    Capacity: 4000000000,
    Available: 1200000000,
    Unit: 32768,
    External: true,
    ReadOnly: false,
    ...fields,
  };
}

export const cards = (count) => Array.from({ length: count }, (_, i) => card(i + 1));

export const photo = {
  Path: "/media/CARD1/DCIM/100QMARK/PHOTO_0042.JPG",
  Make: "Quellmark",
  Model: "KV270",
  Software: "V1.1.3",
  SHA256: "",
  Size: 123456,
};

// A View of a camera at V1.1.3 on pass `Pass`, with every field present.
export function view(fields = {}) {
  const pass = fields.Pass || 1;
  const language = fields.Locale || "en";
  return {
    Progress: { Current: pass, Completed: pass - 1, Total: 5, Version: RELEASE[pass] || "" },
    State: "welcome",
    Locale: language,
    AppVersion: "0.3.4",
    BuildDate: "20261103",
    WindowTitle: "Quellmark Firmware Updater",
    StageVersion: RELEASE[pass] || "",
    WindowPlatform: "windows",
    Pass: pass,
    Completed: pass - 1,
    DisplayPass: pass,
    Total: 5,
    Recovery: false,
    FirstWrite: true,
    Demo: false,
    Readonly: false,
    Showcase: false,
    Inspect: false,
    Checked: true,
    Fresh: false,
    CanReset: false,
    IsLatest: false,
    Targets: [card(1)],
    Photo: photo,
    StartConfirmed: false,
    NewestPhoto: { Path: "", Make: "", Model: "", Software: "", SHA256: "", Size: 0 },
    Target: card(1),
    Mismatch: false,
    Expected: "",
    Observed: "",
    Ejected: "",
    ManualEject: false,
    Error: "",
    Detail: "",
    Cause: "",
    CanRepair: false,
    Notice: "",
    Messages: catalogues[language],
    ResumeState: "review",
    // What the service works out from the pass table for these numbers.
    NeedsPhoto: (fields.Completed ?? pass - 1) >= 2,
    NoPhotoAfterRestart: pass === 1,
    SupportURL: "https://support.example/quellmark",
    RepeatsRelease: pass === 2,
    Unconfirmed: 0,
    Accepted: false,
    CanRecover: (fields.FirstWrite ?? true) && !fields.Recovery,
    CanLeaveRecovery: false,
    FailedAction: "",
    RetryState: "",
    CardsBack: false,
    BoundTarget: card(0, { ID: "", Label: "", Capacity: 0 }),
    ...fields,
  };
}

// The same view in another language, as the service answers "locale".
export function inLanguage(v, language) {
  return { ...v, Locale: language, Messages: catalogues[language] };
}
