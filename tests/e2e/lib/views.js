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
  const v = {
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
    LatestRelease: "V1.2.4",
    Languages: [{ Locale: "en", Name: "English" }, { Locale: "zh-Hans", Name: "简体中文" }],
    BrowserLocales: { zh: "zh-Hans", "zh-cn": "zh-Hans", "zh-sg": "zh-Hans", "zh-hans": "zh-Hans" },
    ...fields,
  };
  return { ...v, ...facts(v), ...fields };
}

const RESUME_STEP = {
  start: "start.title", select: "select.title", review: "select.title", preparing: "select.title",
  prepared: "eject.title", ejected: "camera.title", camera: "camera.title", shutter: "shutter.title",
  reconnect: "reconnect.title",
};

// What the service works out from the session and the problem for a view
// of these fields: the steps numbered as the guide numbers them (from the
// progress counted over the camera's route), the release, the problem's facts.
function facts(v) {
  const p = v.Progress;
  const steps = [];
  let at = 0;
  const usable = v.Photo.Make === "Quellmark" && Object.hasOwn(START, v.Photo.Software);
  if (p && p.Total > 0 && usable) {
    const first = 6 - p.Total;
    at = first + p.Current - 1;
    const complete = p.Completed === p.Total;
    const unconfirmed = v.Unconfirmed ? first + v.Unconfirmed - 1 : 0;
    for (let pass = 1; pass <= 5; pass++) {
      let status = "next";
      if (pass < first) status = "earlier";
      else if (pass === unconfirmed) status = "unconfirmed";
      else if (complete || pass < at) status = "done";
      else if (pass === at) status = v.Completed >= at ? "awaiting" : "current";
      steps.push({ Pass: pass, Release: RELEASE[pass], Status: status });
    }
  }
  const detail = v.Detail || "";
  const space = /^space: available=(\d+) required=(\d+)$/.exec(detail);
  return {
    Steps: steps,
    StepAt: at,
    UnderWay: v.Completed > 0,
    ResumeStep: RESUME_STEP[v.ResumeState] || "",
    PhotoUsable: usable,
    ReleasedByUpdater: v.Ejected === "ejected-os" || v.Ejected === "ejected-simulated",
    FoundFS: v.Error === "filesystem" && detail.startsWith("filesystem: ") ? detail.slice("filesystem: ".length) : "",
    SpaceRequired: space ? Number(space[2]) : 0,
    SpaceAvailable: space ? Number(space[1]) : 0,
    WrongCard: detail === "target: different card",
    Cause: v.Cause || (detail === "access: report dialog unavailable" ? "report.unavailable" : ""),
  };
}

// The releases a photo of the camera may report, by the pass each starts at.
const START = { "V1.1.3": 1, "V1.1.6A": 3, "V1.2.0": 4, "V1.2.1B": 4, "V1.2.1D": 5, "V1.2.2A": 5, "V1.2.3B": 5, "V1.2.4": 6 };

// The same view in another language, as the service answers "locale".
export function inLanguage(v, language) {
  return { ...v, Locale: language, Messages: catalogues[language] };
}
