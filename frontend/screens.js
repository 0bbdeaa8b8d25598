// What each wizard state shows and which request each control sends. Every
// screen returns its content (in order) and the buttons of the footer's
// right side; the frame around them is render.js.
import { state, hooks } from "./state.js";
import { text, size, baseName } from "./text.js";
import { node, heading, para, group, button, check, gate, reconnectCheck } from "./dom.js";
import { details, info } from "./dialogs.js";

const CARDS_PER_PAGE = 3;
const HELP_PAGES = 5;

const send = (action, extra) => () => hooks.act(action, extra);
const ticked = (name) => state.consent[name] === true;
const checks = (...boxes) => group("checks", ...boxes);

function welcome() {
  return {
    content: [heading("welcome.title"), para("welcome.body")],
    buttons: [button("welcome.begin", send("begin"), true)],
  };
}

function start() {
  const next = button("next", () => hooks.act("start", {
    Battery: ticked("battery"),
    Backup: ticked("backup"),
    PhotoTaken: ticked("photo"),
  }), true);
  return {
    content: [
      heading("start.title"),
      para("start.photo"),
      checks(check("start.battery", "battery"), check("start.backup", "backup"), check("start.photoTaken", "photo")),
      para("preserve", {}, "muted"),
    ],
    buttons: [button("back", send("back")), gate(next, ["battery", "backup", "photo"])],
  };
}

function cardButton(card, index, needsPhoto) {
  const label = `${card.Label || ""} · ${size(card.Capacity)} · ${baseName(card.Device)}`;
  const b = node("button", label, "card");
  b.type = "button";
  b.dataset.focus = "card:" + index;
  b.disabled = state.pending;
  b.addEventListener("click", () => hooks.act("select", { Index: index }));
  return needsPhoto ? gate(b, ["shot", "connected"]) : b;
}

function pager(count) {
  const pages = Math.ceil(count / CARDS_PER_PAGE);
  const turn = (by) => () => {
    state.page += by;
    hooks.render();
  };
  const lastPage = (state.page + 1) * CARDS_PER_PAGE >= count;
  return group("actions pager",
    button("previous", turn(-1), false, state.page === 0),
    node("span", text("page", { page: state.page + 1, total: pages }), "muted"),
    button("more.cards", turn(1), false, lastPage));
}

// select and reconnect share one layout.
function cards(name) {
  const v = state.view;
  const reconnect = name === "reconnect";
  // After the shutter passes a new photo must confirm the installed release.
  const needsPhoto = reconnect && v.Completed >= 2;
  const content = [
    heading(reconnect ? "reconnect.title" : "select.title"),
    para(reconnect ? (needsPhoto ? "reconnect.photo.body" : "reconnect.body") : "select.body"),
  ];
  if (needsPhoto) content.push(checks(check("reconnect.step.photo", "shot"), reconnectCheck()));

  const targets = Array.isArray(v.Targets) ? v.Targets : [];
  const list = node("div", null, "card-list");
  if (targets.length === 0) {
    list.append(para("empty"));
  } else {
    // A refresh within the same screen may return fewer cards.
    const pages = Math.ceil(targets.length / CARDS_PER_PAGE);
    if (state.page >= pages) state.page = pages - 1;
    const first = state.page * CARDS_PER_PAGE;
    targets.slice(first, first + CARDS_PER_PAGE)
      .forEach((card, i) => list.append(cardButton(card, first + i, needsPhoto)));
  }
  content.push(list);
  if (targets.length > CARDS_PER_PAGE) content.push(pager(targets.length));

  const buttons = reconnect ? [] : [button("back", send("back"))];
  buttons.push(button(v.Demo ? "demo.connect" : "refresh", send("connect"), true));
  return { content, buttons };
}

// Shown while "select" runs. Stop is the one control that calls the service
// during another call; the scan's outcome arrives with the pending view.
function scanning() {
  const stop = button("stop_scan", () => {
    Promise.resolve()
      .then(() => state.bridge("CancelScan"))
      .catch((err) => console.error(err));
  });
  stop.disabled = false;
  return { content: [heading("photo.scanning"), para("busy.body")], buttons: [stop] };
}

// Installing on a first write confirms the fresh photo first, then prepares.
async function confirmAndPrepare() {
  const confirmed = await hooks.act("fresh", { Confirm: true });
  if (confirmed && state.view.State === "review") hooks.act("prepare");
}

function review() {
  const v = state.view;
  const photo = v.Photo || {};
  const card = v.Target || {};
  const version = { version: v.StageVersion || "" };
  const content = [heading(v.Checked ? "review.version" : "photo.choose.title", version)];
  if (photo.Model || photo.Software) {
    content.push(para("photo.detected", { model: photo.Model || "", version: photo.Software || "" }));
  }
  const row = node("div", null, "row");
  const file = baseName(photo.Path);
  if (file) row.append(node("span", file, "filename"));
  row.append(button("details", () => details()));
  content.push(row);
  if (!v.FirstWrite) content.push(para("photo.carried", {}, "muted"));
  if (v.Observed && !v.Mismatch) content.push(para("photo.observed", { version: v.Observed }, "notice"));
  content.push(para("card.summary", { label: card.Label || "", free: size(card.Available) }));
  if (v.Checked) content.push(para("status.checked", {}, "notice"));
  if (v.Inspect) content.push(para("inspect.notice", {}, "notice"));

  const buttons = [button("back", send("back"))];
  if (v.Mismatch) {
    content.push(para("photo.mismatch", { observed: v.Observed || "", expected: v.Expected || "" }, "warning"));
    buttons.push(button("redo", send("redo")), button("continue", send("continue")));
  } else if (v.FirstWrite) {
    content.push(checks(check("photo.fresh", "fresh")));
    const install = button("prepare.version", confirmAndPrepare, true, false, version);
    buttons.push(gate(install, ["fresh"], v.Checked && !v.Inspect));
  } else {
    buttons.push(button("prepare.version", send("prepare"), true, !v.Checked || v.Inspect, version));
  }
  if (v.FirstWrite && !v.Recovery && !v.Inspect) content.push(button("advanced", send("recovery-open")));
  return { content, buttons };
}

function preparing() {
  const bar = node("div", null, "progress");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", text("copying"));
  return {
    content: [heading("busy.title"), para("busy.body"), bar, para("copying", {}, "muted")],
    buttons: [],
  };
}

function prepared() {
  const v = state.view;
  const content = [heading("eject.title")];
  if (v.ManualEject) content.push(para("eject.manual.body"));
  else content.push(para("error.eject", {}, "warning"), para("eject.body"));
  content.push(checks(check("eject.check", "eject")));
  const buttons = [gate(button("eject.manual", send("manual-eject", { Confirm: true })), ["eject"])];
  if (!v.ManualEject) buttons.push(button("eject.retry", send("eject"), true));
  return { content, buttons };
}

function camera() {
  const v = state.view;
  const content = [
    heading("camera.title"),
    checks(check("camera.step.ejected", "ejected"), check("camera.step.cable", "cable"), check("camera.step.power", "power")),
    para("camera.hint.winder", {}, "muted"),
    para("camera.warning", {}, "warning"),
  ];
  if (v.Pass === 1) content.push(para("camera.nophoto"));
  content.push(checks(check("camera.confirm", "camera")));
  const next = button("next", send("camera", { Confirm: true }), true);
  return { content, buttons: [gate(next, ["ejected", "cable", "power", "camera"])] };
}

function shutter() {
  const retry = button("shutter.no", () => info("shutter.retry.title", text("shutter.retry.body")));
  const next = button("next", send("shutter", { Confirm: true }), true);
  return {
    content: [heading("shutter.title"), para("shutter.body"), checks(check("shutter.yes", "shutter")), retry],
    buttons: [gate(next, ["shutter"])],
  };
}

function complete() {
  const v = state.view;
  const content = [heading("complete.title"), para("complete.body")];
  if (v.Observed) content.push(para("photo.observed", { version: v.Observed }, "notice"));
  if (v.IsLatest) content.push(para("complete.presets"));
  return { content, buttons: [button("report", send("report")), button("close", send("close"), true)] };
}

function current() {
  return {
    content: [heading("current.title"), para("current.body"), button("advanced", send("recovery-open"))],
    buttons: [button("current.reinstall", send("reinstall")), button("close", send("close"), true)],
  };
}

function recovery() {
  const askFresh = !state.view.Fresh;
  const boxes = [check("start.battery", "battery"), check("start.backup", "backup"), check("recovery.confirm", "recovery")];
  const names = ["battery", "backup", "recovery"];
  if (askFresh) {
    boxes.push(check("start.photoTaken", "fresh"));
    names.push("fresh");
  }
  const begin = button("recovery.begin", () => hooks.act("recovery", {
    Confirm: true,
    Battery: ticked("battery"),
    Backup: ticked("backup"),
    PhotoTaken: askFresh && ticked("fresh"),
  }), true);
  return {
    content: [heading("recovery.title"), para("recovery.body"), checks(...boxes)],
    buttons: [button("back", send("recovery-cancel")), gate(begin, names)],
  };
}

function guide() {
  const n = state.helpPage;
  const turn = (by) => () => {
    state.helpPage += by;
    hooks.render();
  };
  return {
    content: [heading(`help.${n}.title`), para(`help.${n}.body`), para("page", { page: n, total: HELP_PAGES }, "muted")],
    buttons: [button("previous", turn(-1), false, n <= 1), button("help.next", turn(1), false, n >= HELP_PAGES)],
  };
}

// The answers that a recorded update in this state leaves open.
function resumeAnswers(recorded) {
  if (recorded === "prepared") return [["notstarted", "resume.notstarted"], ["installed", "resume.installed"]];
  if (recorded === "preparing") return [["notstarted", "resume.interrupted"]];
  return [];
}

function resume() {
  const v = state.view;
  const answers = resumeAnswers(v.ResumeState);
  const uncertain = answers.length > 0;
  const content = [heading("resume.title"), para("resume.body")];
  if (uncertain) {
    const question = para("resume.uncertain");
    question.id = "resume-question";
    const choices = checks();
    choices.setAttribute("role", "radiogroup");
    choices.setAttribute("aria-labelledby", question.id);
    for (const [value, key] of answers) {
      const radio = document.createElement("input");
      radio.type = "radio";
      radio.name = "resume";
      radio.value = value;
      radio.checked = state.resumeChoice === value;
      radio.dataset.focus = "radio:" + value;
      radio.addEventListener("change", () => {
        state.resumeChoice = value;
        hooks.render();
      });
      const label = node("label", null, "check");
      label.append(radio, node("span", text(key)));
      choices.append(label);
    }
    content.push(question, choices);
  }
  const chosen = answers.some(([value]) => value === state.resumeChoice) ? state.resumeChoice : "";
  const buttons = [button("back", send("back"))];
  if (v.CanReset) buttons.push(button("new", send("new")));
  buttons.push(button("resume", () => hooks.act("resume", { Value: chosen, Confirm: chosen === "installed" }),
    true, uncertain && chosen === ""));
  return { content, buttons };
}

function error() {
  const code = state.view.Error || "unknown";
  return {
    content: [
      heading("error.title"),
      para("error." + code, {}, "warning"),
      para("error.warning"),
      button("details", () => details()),
    ],
    buttons: [button("report", send("report")), button("retry", send("retry"), true)],
  };
}

const SCREENS = {
  welcome, start, select: () => cards("select"), reconnect: () => cards("reconnect"), scanning, review,
  preparing, prepared, camera, shutter, complete, current, recovery, guide, resume, error,
};

// A state that no screen names shows the frame alone.
export function screen(name) {
  const build = Object.hasOwn(SCREENS, name) ? SCREENS[name] : null;
  return build ? build() : { content: [], buttons: [] };
}
