// @ts-check
// What each wizard state shows and which request each control sends. Every
// screen returns its content (in order) and the buttons of the footer's
// right side; the frame around them is render.js. Building a screen reads the
// page state and never changes it; only the controls' handlers do.
import { state, currentView } from "./state.js";
import { text, size, baseName, cardName } from "./text.js";
import { node, heading, para, group, button, check, gate, reconnectCheck, icon, waitHint } from "./dom.js";
import { details, info } from "./dialogs.js";

/** @typedef {import("./state.js").Controller} Controller */
/** @typedef {import("./state.js").Target} Target */
// noticeShown: the screen placed the view's notice itself, where it belongs.
/** @typedef {{ content: HTMLElement[], buttons: HTMLElement[], noticeShown?: boolean }} Screen */

export const CARDS_PER_PAGE = 3;
export const HELP_PAGES = 5;

/**
 * @param {Controller} ctl
 * @param {string} action
 * @param {import("./state.js").RequestFields} [extra]
 */
const send = (ctl, action, extra) => () => ctl.act(action, extra);
/** @param {string} name */
const ticked = (name) => state.consent[name] === true;
/** @param {HTMLElement[]} boxes */
const checks = (...boxes) => group("checks", ...boxes);
const PRIMARY = { primary: true };
const PHOTO_STEPS = ["shot", "connected"];
const WAIT_ID = "cards-wait";
const CHEVRON = "m6 3 5 5-5 5";

// The way back of a screen, which Escape also takes.
/**
 * @param {Controller} ctl
 * @param {string} action
 */
function backButton(ctl, action) {
  const b = button("back", send(ctl, action));
  b.dataset.escape = "";
  return b;
}

/** @param {Controller} ctl @returns {Screen} */
function welcome(ctl) {
  const v = currentView();
  /** @type {HTMLElement[]} */
  const content = [heading("welcome.title"), para("welcome.body")];
  // A journal found at start is named here, before Begin leads to it.
  if (v.Resumed) content.push(para(v.ResumeState === "complete" ? "welcome.finished" : "welcome.unfinished", {}, "info"));
  return {
    content,
    buttons: [button("welcome.begin", send(ctl, "begin"), PRIMARY)],
  };
}

/** @param {Controller} ctl @returns {Screen} */
function start(ctl) {
  const next = button("next", () => ctl.act("start", {
    Battery: ticked("battery"),
    Backup: ticked("backup"),
    PhotoTaken: ticked("photo"),
  }), PRIMARY);
  return {
    content: [
      heading("start.title"),
      para("start.photo"),
      checks(check("start.battery", "battery"), check("start.backup", "backup"), check("start.photoTaken", "photo")),
      para("preserve", {}, "muted"),
    ],
    buttons: [backButton(ctl, "back"), gate(next, ["battery", "backup", "photo"])],
  };
}

// A card reads as a choice to press, with an arrow, never as a field.
/**
 * @param {Controller} ctl
 * @param {Target} card
 * @param {number} index
 * @param {boolean} needsPhoto
 */
function cardButton(ctl, card, index, needsPhoto) {
  const label = `${cardName(card)} · ${size(card.Capacity)} · ${baseName(card.Device)}`;
  const b = node("button", null, "card");
  b.type = "button";
  b.append(node("span", label, "card-label"), icon(CHEVRON));
  b.dataset.focus = "card:" + index;
  b.disabled = state.pending;
  b.addEventListener("click", () => ctl.act("select", { Index: index }));
  if (!needsPhoto) return b;
  b.setAttribute("aria-describedby", WAIT_ID);
  return gate(b, PHOTO_STEPS);
}

// The page of the card list that exists: a refresh may have returned fewer
// cards (app.js also clamps state.page when it takes such a view).
/** @param {number} count */
export function shownCardPage(count) {
  const pages = Math.max(1, Math.ceil(count / CARDS_PER_PAGE));
  return Math.min(Math.max(state.page, 0), pages - 1);
}

/**
 * @param {Controller} ctl
 * @param {number} count
 * @param {number} page
 */
function pager(ctl, count, page) {
  const pages = Math.ceil(count / CARDS_PER_PAGE);
  /** @param {number} by */
  const turn = (by) => () => {
    state.page = page + by;
    ctl.redraw();
  };
  const lastPage = (page + 1) * CARDS_PER_PAGE >= count;
  return group("actions pager",
    button("previous", turn(-1), { disabled: page === 0 }),
    node("span", text("page", { page: page + 1, total: pages }), "muted"),
    button("more.cards", turn(1), { disabled: lastPage }));
}

// select and reconnect share one layout.
/**
 * @param {Controller} ctl
 * @param {string} name
 * @returns {Screen}
 */
function cards(ctl, name) {
  const v = currentView();
  const reconnect = name === "reconnect";
  const needsPhoto = reconnect && v.NeedsPhoto;
  /** @type {HTMLElement[]} */
  const content = [
    heading(reconnect ? "reconnect.title" : "select.title"),
    para(reconnect ? (needsPhoto ? "reconnect.photo.body" : "reconnect.body") : "select.body"),
  ];
  if (needsPhoto) content.push(checks(check("reconnect.step.photo", "shot"), reconnectCheck(ctl)));

  const targets = Array.isArray(v.Targets) ? v.Targets : [];
  const list = node("div", null, "card-list");
  if (targets.length === 0) list.append(para("empty"));
  const page = shownCardPage(targets.length);
  const first = page * CARDS_PER_PAGE;
  targets.slice(first, first + CARDS_PER_PAGE)
    .forEach((card, i) => list.append(cardButton(ctl, card, first + i, needsPhoto)));
  content.push(list);
  if (needsPhoto && targets.length > 0) content.push(waitHint("cards.wait", WAIT_ID, PHOTO_STEPS));
  if (targets.length > CARDS_PER_PAGE) content.push(pager(ctl, targets.length, page));

  // Once a card is listed, choosing it is the next step: looking again is
  // then a plain button (a connected demo camera is only looked for again).
  const listed = targets.length > 0;
  const buttons = reconnect ? [] : [backButton(ctl, "back")];
  const look = button(v.Demo && !listed ? "demo.connect" : "refresh", send(ctl, "connect"), { primary: !listed });
  // The demo's button keeps the width of its longer label, so that the
  // second press of a double click on Connect does not land on Back.
  if (v.Demo) look.dataset.also = text(listed ? "demo.connect" : "refresh");
  buttons.push(look);
  return { content, buttons };
}

// Shown while "select" runs. Stop is the one control that calls the service
// during another call; the scan's outcome arrives with the pending view.
/** @returns {Screen} */
function scanning() {
  const stop = button("stop_scan", () => {
    const bridge = state.bridge;
    Promise.resolve()
      .then(() => bridge && bridge("CancelScan"))
      .catch((err) => console.error(err));
  });
  stop.disabled = false;
  return { content: [heading("photo.scanning"), para("busy.body")], buttons: [stop] };
}

// Shown while the computer lists its drives ("start", "connect").
/** @returns {Screen} */
function looking() {
  return { content: [heading("scanning")], buttons: [] };
}

// Installing on a first write confirms the fresh photo first, then prepares.
/** @param {Controller} ctl */
async function confirmAndPrepare(ctl) {
  const confirmed = await ctl.act("fresh", { Confirm: true });
  if (confirmed && currentView().State === "review") ctl.act("prepare");
}

/** @param {Controller} ctl @returns {Screen} */
function review(ctl) {
  const v = currentView();
  const photo = v.Photo || {};
  const card = v.Target || {};
  const version = { version: v.StageVersion || "" };
  const release = { expected: v.Expected || "", observed: v.Observed || "" };
  /** @type {HTMLElement[]} */
  const content = [v.Mismatch
    ? heading("review.mismatch.title", release)
    : heading(v.Checked ? "review.version" : "photo.choose.title", version)];
  // V1.1.6A comes twice in a row; say why where the second one is offered.
  if (v.RepeatsRelease && !v.Mismatch) content.push(para("review.second"));
  if (photo.Model || photo.Software) {
    // After the first write the photo is the one the update started from, not
    // the camera's release of today.
    const line = v.FirstWrite ? "photo.detected" : "photo.started";
    content.push(para(line, { model: photo.Model || "", version: photo.Software || "" }));
  }
  const row = node("div", null, "row");
  const file = baseName(photo.Path);
  if (file) row.append(node("span", file, "filename"));
  row.append(button("details", () => details()));
  content.push(row);
  // A photo from a scan cut short may not be the newest: said beside it, as
  // a caution, before anything is installed from it.
  const partial = v.Notice === "photo.partial";
  if (partial) content.push(para("photo.partial", {}, "warning"));
  if (v.Observed && !v.Mismatch && !v.Accepted) content.push(para("photo.observed", { version: v.Observed }, "notice"));
  // Going on without the photo's confirmation is said until the next install.
  if (v.Accepted) content.push(para("review.accepted", { ...release, ...version }, "warning"));
  content.push(para("card.line", { label: cardName(card), free: size(card.Available) }));
  // A passed card check would read as a go-ahead beside the choice.
  if (v.Checked && !v.Mismatch) content.push(para("status.checked", {}, "notice"));
  if (v.Inspect) content.push(para("inspect.notice", {}, "notice"));

  const buttons = [backButton(ctl, "back")];
  if (v.Mismatch) {
    // Applying the update again is the safe choice; going on may skip a
    // release, so it is a plain button with its meaning spelt out.
    content.push(para("photo.mismatch", release, "warning"),
      para("review.mismatch.redo", release),
      para("review.mismatch.continue", { ...release, next: v.StageVersion || "" }, "muted"));
    buttons.push(button("continue", send(ctl, "continue")), button("redo", send(ctl, "redo"), PRIMARY));
  } else if (v.FirstWrite) {
    content.push(checks(check("photo.fresh", "fresh")));
    const install = button("prepare.version", () => confirmAndPrepare(ctl), { primary: true, vars: version });
    buttons.push(gate(install, ["fresh"], v.Checked && !v.Inspect));
  } else {
    buttons.push(button("prepare.version", send(ctl, "prepare"),
      { primary: true, disabled: !v.Checked || v.Inspect, vars: version }));
  }
  if (v.CanRecover && !v.Inspect) content.push(button("advanced", send(ctl, "recovery-open")));
  return { content, buttons, noticeShown: partial };
}

/** @returns {Screen} */
function preparing() {
  const bar = node("div", null, "progress");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", text("copying"));
  return {
    content: [heading("busy.title"), para("busy.body"), bar, para("copying", {}, "muted")],
    buttons: [],
  };
}

/** @param {Controller} ctl @returns {Screen} */
function prepared(ctl) {
  const v = currentView();
  /** @type {HTMLElement[]} */
  const content = [heading("eject.title")];
  // Windows names its own safe removal; other systems have theirs.
  if (v.ManualEject) content.push(para(v.WindowPlatform === "windows" ? "eject.manual.body.windows" : "eject.manual.body"));
  else content.push(para("error.eject", {}, "warning"), para("eject.body"));
  content.push(checks(check("eject.check", "eject")));
  const buttons = [gate(button("eject.manual", send(ctl, "manual-eject", { Confirm: true })), ["eject"])];
  if (!v.ManualEject) buttons.push(button("eject.retry", send(ctl, "eject"), PRIMARY));
  return { content, buttons };
}

// Releases that the updater made itself, or that the user confirmed on the
// screen before and the updater checked: the screen tells them instead of
// asking again.
/** @type {Record<string, string>} */
const RELEASED = {
  "ejected-os": "camera.released",
  "ejected-simulated": "camera.released",
  "ejected-user": "camera.released.user",
};

/** @param {Controller} ctl @returns {Screen} */
function camera(ctl) {
  const v = currentView();
  const told = RELEASED[v.Ejected] || "";
  const released = told !== "";
  const steps = released
    ? checks(check("camera.step.cable", "cable"), check("camera.step.power", "power"))
    : checks(check("camera.step.ejected", "ejected"), check("camera.step.cable", "cable"), check("camera.step.power", "power"));
  /** @type {HTMLElement[]} */
  const content = [heading("camera.title")];
  if (released) content.push(para(told, {}, "notice"));
  content.push(steps, para("camera.hint.winder", {}, "muted"), para("camera.warning", {}, "warning"));
  if (v.NoPhotoAfterRestart) content.push(para("camera.nophoto"));
  content.push(checks(check("camera.confirm", "camera")));
  const next = button("next", send(ctl, "camera", { Confirm: true }), PRIMARY);
  const needed = released ? ["cable", "power", "camera"] : ["ejected", "cable", "power", "camera"];
  return { content, buttons: [gate(next, needed)] };
}

/** @param {Controller} ctl @returns {Screen} */
function shutter(ctl) {
  const retry = button("shutter.no", () => info("shutter.retry.title", text("shutter.retry.body")));
  const next = button("next", send(ctl, "shutter", { Confirm: true }), PRIMARY);
  return {
    content: [heading("shutter.title"), para("shutter.body"), checks(check("shutter.yes", "shutter")), retry],
    buttons: [gate(next, ["shutter"])],
  };
}

/** @param {Controller} ctl @returns {Screen} */
function complete(ctl) {
  const v = currentView();
  /** @type {HTMLElement[]} */
  const content = [heading("complete.title"), para("complete.body")];
  if (v.Observed) content.push(para("photo.observed", { version: v.Observed }, "notice"));
  if (v.IsLatest) content.push(para("complete.presets"));
  return { content, buttons: [button("report", send(ctl, "report")), button("close", send(ctl, "close"), PRIMARY)] };
}

/** @param {Controller} ctl @returns {Screen} */
function current(ctl) {
  /** @type {HTMLElement[]} */
  const content = [heading("current.title"), para("current.body")];
  if (currentView().CanRecover) content.push(button("advanced", send(ctl, "recovery-open")));
  return {
    content,
    buttons: [button("current.reinstall", send(ctl, "reinstall")), button("close", send(ctl, "close"), PRIMARY)],
  };
}

/** @param {Controller} ctl @returns {Screen} */
function recovery(ctl) {
  const v = currentView();
  const askFresh = !v.Fresh;
  // Battery and backup confirmed on the start screen in this run are not asked again.
  const askStart = !v.StartConfirmed;
  const boxes = askStart ? [check("start.battery", "battery"), check("start.backup", "backup")] : [];
  const names = askStart ? ["battery", "backup"] : [];
  boxes.push(check("recovery.confirm", "recovery"));
  names.push("recovery");
  if (askFresh) {
    boxes.push(check("start.photoTaken", "fresh"));
    names.push("fresh");
  }
  const begin = button("recovery.begin", () => ctl.act("recovery", {
    Confirm: true,
    Battery: askStart && ticked("battery"),
    Backup: askStart && ticked("backup"),
    PhotoTaken: askFresh && ticked("fresh"),
  }), PRIMARY);
  return {
    content: [heading("recovery.title"), para("recovery.body"), checks(...boxes)],
    buttons: [backButton(ctl, "recovery-cancel"), gate(begin, names)],
  };
}

/** @param {Controller} ctl @returns {Screen} */
function guide(ctl) {
  const n = Math.min(Math.max(state.helpPage, 1), HELP_PAGES);
  /** @param {number} by */
  const turn = (by) => () => {
    state.helpPage = n + by;
    ctl.redraw();
  };
  // A band sets the guide apart from the steps of the update.
  const band = group("help-band", node("span", text("help.band")));
  /** @type {HTMLElement[]} */
  const content = [band, heading(`help.${n}.title`), para(`help.${n}.body`)];
  // The last page is about being stuck: it names where to turn.
  if (n === HELP_PAGES) content.push(supportLine());
  content.push(para("page", { page: n, total: HELP_PAGES }, "muted"));
  return {
    content,
    buttons: [button("previous", turn(-1), { disabled: n <= 1 }), button("help.next", turn(1), { disabled: n >= HELP_PAGES })],
  };
}

// The address is text to copy: a link would lead the updater's own window
// away from the update.
function supportLine() {
  const line = para("help.support", {}, "support");
  const address = node("span", currentView().SupportURL || "", "support-url");
  line.append(" ", address);
  return line;
}

// The answers that a recorded update in this state leaves open.
/** @param {string} recorded @returns {[string, string][]} */
function resumeAnswers(recorded) {
  if (recorded === "prepared") return [["notstarted", "resume.notstarted"], ["installed", "resume.installed"]];
  if (recorded === "preparing") return [["notstarted", "resume.interrupted"]];
  return [];
}

// The screen a recorded update continues on, named by that screen's title.
/** @type {Record<string, string>} */
const RESUME_STEP = {
  start: "start.title",
  select: "select.title",
  review: "select.title",
  preparing: "select.title",
  prepared: "eject.title",
  ejected: "camera.title",
  camera: "camera.title",
  shutter: "shutter.title",
  reconnect: "reconnect.title",
};

/** @returns {HTMLElement | null} */
function resumeWhere() {
  const v = currentView();
  const stepKey = RESUME_STEP[v.ResumeState];
  if (!stepKey) return null;
  const p = v.Progress || { Current: 0, Total: 0, Version: "" };
  const step = text(stepKey);
  if (p.Total > 0) return para("resume.where", { pass: p.Current, total: p.Total, version: p.Version || "", step });
  return para("resume.where.step", { step });
}

// A finished update has nothing to resume: the camera is up to date, and
// the one thing to offer is a new update.
/** @param {Controller} ctl @returns {Screen} */
function resumeFinished(ctl) {
  const v = currentView();
  const version = (v.Progress && v.Progress.Version) || "V1.2.4";
  // Headed as the update's end, not as the camera's state: a new update's
  // card check says that again, with the camera's photo.
  const buttons = [button("back", send(ctl, "back"))];
  if (v.CanReset) buttons.push(button("resume.done.new", send(ctl, "new")));
  buttons.push(button("close", send(ctl, "close"), PRIMARY));
  return { content: [heading("resume.done.heading"), para("resume.done.body", { version })], buttons };
}

/** @param {Controller} ctl @returns {Screen} */
function resume(ctl) {
  const v = currentView();
  if (v.ResumeState === "complete") return resumeFinished(ctl);
  const answers = resumeAnswers(v.ResumeState);
  // A single answer is no question: it is said, and Continue takes it.
  const uncertain = answers.length > 1;
  /** @type {HTMLElement[]} */
  const content = [heading("resume.title"), para("resume.body")];
  const where = resumeWhere();
  if (where) content.push(where);
  if (uncertain) {
    const question = para("resume.uncertain");
    question.id = "resume-question";
    const choices = checks();
    choices.setAttribute("role", "radiogroup");
    choices.setAttribute("aria-labelledby", question.id);
    for (const [value, key] of answers) {
      const radio = node("input");
      radio.type = "radio";
      radio.name = "resume";
      radio.value = value;
      radio.checked = state.resumeChoice === value;
      radio.dataset.focus = "radio:" + value;
      radio.addEventListener("change", () => {
        state.resumeChoice = value;
        ctl.redraw();
      });
      const label = node("label", null, "check");
      label.append(radio, node("span", text(key)));
      choices.append(label);
    }
    content.push(question, choices);
  } else if (answers.length === 1) {
    content.push(para(answers[0][1]));
  }
  const only = answers.length === 1 ? answers[0][0] : "";
  const chosen = answers.some(([value]) => value === state.resumeChoice) ? state.resumeChoice : only;
  const buttons = [backButton(ctl, "back")];
  if (v.CanReset) buttons.push(button("new", send(ctl, "new")));
  buttons.push(button("resume", () => ctl.act("resume", { Value: chosen, Confirm: chosen === "installed" }),
    { primary: true, disabled: uncertain && chosen === "" }));
  return { content, buttons };
}

// Faults whose detail names a cause that the code's text does not.
/** @type {Record<string, string>} */
const CAUSES = {
  "access: report dialog unavailable": "report.unavailable",
};

const WRONG_CARD = "target: different card";
// Where Retry leads back to choosing or checking a card.
const CARD_STEPS = new Set(["select", "review", "reconnect"]);

// The kind of problem shown, which sets the heading and the closing line:
// a preparation's problem keeps the words that warn before the camera's
// update; the others say what they are.
/** @param {import("./state.js").View} v */
function problemKind(v) {
  if (v.FailedAction === "report") return "report";
  // A drive list that could not be read is no problem of a preparation.
  if (v.Error === "listing") return "listing";
  if (v.Detail === WRONG_CARD) return "target";
  if (v.Error === "eject" || v.Error === "manual_eject") return v.RetryState === "prepared" ? "removal" : "preparation";
  if (v.FailedAction !== "prepare" && CARD_STEPS.has(v.RetryState)) return "card";
  return "preparation";
}

/** @type {Record<string, [string, string]>} heading and closing line */
const PROBLEM_TEXTS = {
  preparation: ["error.title", "error.warning"],
  card: ["problem.card.title", "problem.card.closing"],
  target: ["problem.target.title", "problem.target.closing"],
  removal: ["problem.removal.title", "problem.removal.closing"],
  report: ["problem.report.title", "problem.report.closing"],
  listing: ["error.listing.title", ""],
};

// The card named as its button on the card list names it.
/** @param {Target} card */
const cardWithSize = (card) => `${cardName(card)} · ${size(card.Capacity)}`;

// The problem itself, in words that say what was found: the file system,
// the card the update belongs on, the space needed and free.
/** @param {import("./state.js").View} v @returns {HTMLElement[]} */
function cause(v) {
  const code = v.Error || "unknown";
  const detail = v.Detail || "";
  // What the card itself did, when the service could tell.
  if (v.Cause) return [para(v.Cause, {}, "warning")];
  if (Object.hasOwn(CAUSES, detail)) return [para(CAUSES[detail], {}, "warning")];
  if (code === "filesystem" && detail.startsWith("filesystem: ")) {
    return [para("problem.filesystem", { fs: detail.slice("filesystem: ".length) }, "warning")];
  }
  if (detail === WRONG_CARD) {
    const bound = v.BoundTarget || {};
    if (bound.ID) return [para("problem.target.named", { card: cardWithSize(/** @type {Target} */ (bound)) }, "warning")];
    return [para("problem.target.unnamed", {}, "warning")];
  }
  const out = [para("error." + code, {}, "warning")];
  const space = /^space: available=(\d+) required=(\d+)$/.exec(detail);
  if (space) out.push(para("space.needed", { required: size(Number(space[2])), free: size(Number(space[1])) }));
  return out;
}

/** @param {Controller} ctl @returns {Screen} */
function error(ctl) {
  const v = currentView();
  const [title, closing] = PROBLEM_TEXTS[problemKind(v)];
  const buttons = [button("report", send(ctl, "report"))];
  if (v.CanRepair) buttons.push(button("repair", send(ctl, "repair")));
  if (v.CardsBack) {
    const back = button("problem.cards", send(ctl, "back"));
    back.dataset.escape = "";
    buttons.push(back);
  }
  buttons.push(button("retry", send(ctl, "retry"), PRIMARY));
  return {
    content: [heading(title), ...cause(v), ...(closing ? [para(closing)] : []), button("details", () => details())],
    buttons,
  };
}

/** @type {Record<string, (ctl: Controller) => Screen>} */
const SCREENS = {
  welcome, start, select: (ctl) => cards(ctl, "select"), reconnect: (ctl) => cards(ctl, "reconnect"), scanning, looking,
  review, preparing, prepared, camera, shutter, complete, current, recovery, guide, resume, error,
};

// A state that no screen names shows the frame alone.
/**
 * @param {string} name
 * @param {Controller} ctl
 * @returns {Screen}
 */
export function screen(name, ctl) {
  const build = Object.hasOwn(SCREENS, name) ? SCREENS[name] : null;
  return build ? build(ctl) : { content: [], buttons: [] };
}
