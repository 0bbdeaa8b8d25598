// Which action is accepted where: one table of every action with the modes
// and screens it is allowed in, its condition, what it does and whether the
// host quits after it.
#include <algorithm>

#include "base/fs.h"
#include "base/path.h"
#include "core/passes.h"
#include "core/photo.h"
#include "core/redact.h"
#include "wizard/refusals.h"
#include "wizard/service_impl.h"

namespace qm::wizard {
namespace {

std::unexpected<Error> unavailable() { return failFault(FaultCode::state, std::string(kActionUnavailable)); }

// The effect of an action that changes nothing: the answer is the view.
Status nothing(ServiceImpl&, const Request&) { return {}; }

bool oneOf(std::string_view v, std::initializer_list<std::string_view> set) {
  for (auto s : set) {
    if (v == s) return true;
  }
  return false;
}

constexpr ScreenSet kAnyScreen = ScreenSet::all();

}  // namespace

// Tried in order; the first row whose action, screen and condition hold runs.
// Display actions run in every mode; any other action is refused first in
// inspection (unless its rows allow it there), then in preview. Anything
// else is "action unavailable at current stage".
const ServiceImpl::Action ServiceImpl::kActions[] = {
    // action, screens, further condition, effect, modes[, the host quits]
    {"close", kAnyScreen, nullptr, nothing, Modes::every, true},
    {"preview-platform", kAnyScreen,
     [](const ServiceImpl& s, const Request& r) {
       return s.opts_.Readonly && oneOf(r.Value, {"windows", "darwin", "linux"});
     },
     [](ServiceImpl& s, const Request& r) -> Status {
       s.opts_.WindowPlatform = r.Value;
       return {};
     },
     Modes::every},
    {"locale", kAnyScreen, nullptr,
     [](ServiceImpl& s, const Request& r) -> Status {
       if (i18n::IsCatalogLocale(r.Value)) s.locale_ = r.Value;
       return {};
     },
     Modes::every},
    {"help", kAnyScreen, nullptr,
     [](ServiceImpl& s, const Request&) -> Status {
       // Help on the guide keeps the way back.
       if (s.nav_.view != Screen::guide) s.nav_.fromGuide = s.nav_.view;
       s.nav_.view = Screen::guide;
       return {};
     },
     Modes::every},
    {"return",
     {Screen::guide},
     nullptr,
     [](ServiceImpl& s, const Request&) -> Status {
       s.nav_.view = s.nav_.fromGuide;
       return {};
     },
     Modes::every},
    {"details", kAnyScreen, nullptr, nothing, Modes::every},
    {"preview", kAnyScreen, [](const ServiceImpl& s, const Request&) { return s.opts_.Readonly; },
     [](ServiceImpl& s, const Request& r) { return s.preview(r.Value); }, Modes::every},
    {"report", kAnyScreen, nullptr, [](ServiceImpl& s, const Request&) { return s.report(); }, Modes::alsoInspect},
    {"begin",
     {Screen::welcome},
     nullptr,
     [](ServiceImpl& s, const Request&) -> Status {
       s.nav_.view = s.resumed_ ? Screen::resume : Screen::start;
       return {};
     },
     Modes::alsoInspect},
    {"back",
     {Screen::start, Screen::resume},
     nullptr,
     [](ServiceImpl& s, const Request&) {
       s.nav_.view = Screen::welcome;
       return s.save();
     },
     Modes::alsoInspect},
    {"back",
     {Screen::select},
     nullptr,
     [](ServiceImpl& s, const Request&) {
       s.session_.State = std::string(state::start);
       s.nav_.view = Screen::start;
       return s.save();
     },
     Modes::alsoInspect},
    {"back",
     {Screen::review},
     nullptr,
     [](ServiceImpl& s, const Request&) {
       s.session_.State = std::string(state::select);
       s.card_.checked = false;
       s.card_.partial = false;
       s.notice_.clear();
       s.nav_.view = Screen::select;  // the list is not refreshed
       return s.save();
     },
     Modes::alsoInspect},
    {"back",
     {Screen::error},
     [](const ServiceImpl& s, const Request&) { return s.cardsBack(); },
     [](ServiceImpl& s, const Request&) { return s.backToCardList(); },
     Modes::alsoInspect},
    {"start",
     {Screen::start},
     [](const ServiceImpl&, const Request& r) { return r.Battery && r.Backup && r.PhotoTaken; },
     [](ServiceImpl& s, const Request&) {
       s.startConfirmed_ = true;
       s.session_.State = std::string(state::select);
       s.nav_.view = Screen::select;
       if (auto listed = s.autoList(); !listed) return listed;
       return s.save();
     },
     Modes::alsoInspect},
    {"connect",
     {Screen::select, Screen::reconnect},
     nullptr,
     [](ServiceImpl& s, const Request&) { return s.connect(); },
     Modes::alsoInspect},
    // The page lists the cards again when the storage saw one come or go
    // (CardsChanged); unlike "connect" it never plugs in the demo's camera.
    {"list", {Screen::select, Screen::reconnect}, nullptr,
     [](ServiceImpl& s, const Request&) { return s.refreshTargets(); }, Modes::alsoInspect},
    {"select",
     {Screen::select, Screen::reconnect},
     [](const ServiceImpl& s, const Request& r) {
       return r.Index >= 0 && r.Index < static_cast<std::int64_t>(s.card_.listed.size());
     },
     [](ServiceImpl& s, const Request& r) { return s.selectTarget(s.card_.listed[static_cast<std::size_t>(r.Index)]); },
     Modes::alsoInspect},
    {"fresh",
     {Screen::review},
     [](const ServiceImpl& s, const Request&) { return s.firstWrite(); },
     [](ServiceImpl& s, const Request& r) -> Status {
       s.card_.fresh = r.Confirm;
       return {};
     },
     Modes::alsoInspect},
    {"prepare",
     {Screen::review},
     [](const ServiceImpl& s, const Request&) {
       // A first write also needs the user's word that the photo is new.
       return s.card_.checked && !s.needsProgressCheck() && !s.release_.mismatch && Eligible(s.session_.Photo) &&
              (!s.firstWrite() || s.card_.fresh);
     },
     [](ServiceImpl& s, const Request&) { return s.prepare(); },
     Modes::normalOnly},
    {"eject",
     {Screen::prepared},
     [](const ServiceImpl& s, const Request&) { return s.session_.State == state::prepared; },
     [](ServiceImpl& s, const Request&) { return s.eject(); },
     Modes::normalOnly},
    {"manual-eject",
     {Screen::prepared},
     [](const ServiceImpl& s, const Request& r) { return s.session_.State == state::prepared && r.Confirm; },
     [](ServiceImpl& s, const Request&) { return s.manualEject(); },
     Modes::normalOnly},
    {"camera",
     {Screen::camera},
     [](const ServiceImpl& s, const Request& r) { return s.session_.State == state::camera && r.Confirm; },
     [](ServiceImpl& s, const Request&) { return s.confirmCamera(); },
     Modes::normalOnly},
    {"shutter",
     {Screen::shutter},
     [](const ServiceImpl&, const Request& r) { return r.Confirm; },
     [](ServiceImpl& s, const Request&) { return s.confirmShutter(); },
     Modes::normalOnly},
    {"redo",
     {Screen::review},
     [](const ServiceImpl& s, const Request&) { return s.release_.mismatch; },
     [](ServiceImpl& s, const Request&) { return s.redo(); },
     Modes::normalOnly},
    {"continue",
     {Screen::review},
     [](const ServiceImpl& s, const Request&) { return s.release_.mismatch; },
     [](ServiceImpl& s, const Request&) { return s.continueAfterMismatch(); },
     Modes::alsoInspect},
    {"recovery-open",
     {Screen::review, Screen::current},
     [](const ServiceImpl& s, const Request&) { return s.canRecover(); },
     [](ServiceImpl& s, const Request&) -> Status {
       s.nav_.fromRecovery = s.nav_.view;
       s.nav_.view = Screen::recovery;
       return {};
     },
     Modes::normalOnly},
    {"recovery-cancel",
     {Screen::recovery},
     nullptr,
     [](ServiceImpl& s, const Request&) -> Status {
       // Kept apart from the guide's way back, so a visit to the guide does
       // not trap the user here.
       s.nav_.view = s.nav_.fromRecovery;
       return {};
     },
     Modes::normalOnly},
    {"recovery",
     {Screen::recovery},
     [](const ServiceImpl& s, const Request& r) {
       const bool ready = (r.Backup && r.Battery) || s.startConfirmed_;  // not asked twice in one run
       return s.canRecover() && r.Confirm && ready && s.card_.fresh;
     },
     [](ServiceImpl& s, const Request&) { return s.recovery(); },
     Modes::normalOnly},
    {"recovery-leave",
     {Screen::review, Screen::select},
     [](const ServiceImpl& s, const Request&) { return s.canLeaveRecovery(); },
     [](ServiceImpl& s, const Request&) { return s.leaveRecovery(); },
     Modes::normalOnly},
    {"reinstall",
     {Screen::current},
     [](const ServiceImpl& s, const Request&) { return s.firstWrite(); },
     [](ServiceImpl& s, const Request&) { return s.reinstall(); },
     Modes::normalOnly},
    {"retry", {Screen::error}, nullptr, [](ServiceImpl& s, const Request&) { return s.retry(); }, Modes::normalOnly},
    {"repair",
     {Screen::error},
     [](const ServiceImpl& s, const Request&) { return s.canRepair(); },
     [](ServiceImpl& s, const Request&) { return s.repairCard(); },
     Modes::normalOnly},
    {"new",
     {Screen::resume},
     [](const ServiceImpl& s, const Request&) { return s.canReset(); },
     [](ServiceImpl& s, const Request&) { return s.startOver(); },
     Modes::normalOnly},
    {"resume", {Screen::resume}, nullptr, [](ServiceImpl& s, const Request& r) { return s.resume(r); }, Modes::normalOnly},
};

bool Service::QuitsHost(std::string_view action) {
  return std::ranges::any_of(ServiceImpl::kActions,
                             [action](const ServiceImpl::Action& row) { return row.quitsHost && row.name == action; });
}

bool ServiceImpl::accepts(const Action& row, const Request& r) const {
  return row.name == r.Action && row.screens.contains(nav_.view) && (row.guard == nullptr || row.guard(*this, r));
}

Status ServiceImpl::act(const Request& r) {
  for (const Action& row : kActions) {
    if (row.modes == Modes::every && accepts(row, r)) return row.run(*this, r);
  }
  const bool allowed_in_inspection = std::ranges::any_of(
      kActions, [&r](const Action& row) { return row.modes == Modes::alsoInspect && row.name == r.Action; });
  if (opts_.Inspect && !allowed_in_inspection) return failFault(FaultCode::state, std::string(kInspectionOnly));
  if (opts_.Readonly) return failFault(FaultCode::state, std::string(kReadOnlyPreview));

  if (r.Action == "recovery" && r.PhotoTaken) card_.fresh = true;  // kept even when the action is refused
  for (const Action& row : kActions) {
    if (row.modes != Modes::every && accepts(row, r)) return row.run(*this, r);
  }
  return unavailable();
}

void ServiceImpl::showSessionState() {
  // Every session state but "ejected" is a screen; "ejected" is shown as the
  // restart screen before it gets here.
  nav_.view = ScreenNamed(session_.State).value_or(Screen::camera);
}

// The host saves the report once the answer is out (Effects::Save) and
// tells Saved how it went.
Status ServiceImpl::report() {
  auto bytes = session_.Report(reportProblem());
  if (!bytes) return fail(bytes.error());
  toSave_ = ReportFile{std::move(*bytes),
                       std::string(kReportFileName),
                       {text("report"), text("report.dialog.save"), text("report.dialog.cancel")}};
  return {};
}

ReportProblem ServiceImpl::reportProblem() const {
  if (!problem_) return {};
  // Where the card, the photo and the journal lie tells whose they are; a
  // label short enough to be a common word stays, but goes with any path
  // that holds it.
  std::vector<std::string> names = {card_.chosen.Path, card_.chosen.ID, card_.chosen.Device, session_.Photo.Path,
                                    opts_.Journal};
  if (card_.chosen.Label.size() >= 4) names.push_back(card_.chosen.Label);
  return {problem_->code(), RedactDetail(*problem_, names)};
}

Status ServiceImpl::connect() {
  if (auto* sim = simulated()) {
    // Nothing takes photos in the demo: while a pass waits for a photo to
    // confirm it (also back on the card list after "no new photo"), the
    // simulated camera takes the photo the user was asked for.
    if (needsProgressCheck()) {
      auto taken = sim->TakePhoto(std::string(PassRelease(session_.Completed)));
      if (!taken) return fail(taken.error());
    }
    if (auto connected = sim->Connect(); !connected) return connected;
  }
  return refreshTargets();
}

Status ServiceImpl::prepare() {
  if (firstWrite()) {
    auto photo = readPhoto(session_.Photo.Path);
    if (!photo || !Eligible(*photo) || photo->SHA256 != session_.Photo.SHA256 || photo->Size != session_.Photo.Size) {
      return failFault(FaultCode::photo, "photo changed");
    }
    session_.RecordPhoto(session_.Pass, session_.Photo.Software, "photo-confirmed", BaseName(session_.Photo.Path));
  }
  card_.checked = false;
  release_.newest = Photo{};  // the next check reads its own
  if (auto st = engine_.Prepare(Context::Background(), card_.chosen, session_); !st) {
    nav_.view = Screen::select;
    return st;
  }
  if (release_.accepted) {
    // The release the owner went on without is now installed over: the
    // review's warning has done its work; the progress block keeps the mark.
    release_.accepted = false;
    release_.expected.clear();
    release_.observed.clear();
  }
  nav_.view = Screen::prepared;
  return eject();
}

Status ServiceImpl::confirmCamera() {
  if (auto* sim = simulated()) {
    if (auto installed = sim->SimulateInstall(session_.Pass); !installed) return installed;
  }
  if (auto confirmed = session_.ConfirmCamera(); !confirmed) return confirmed;
  showSessionState();
  card_.listed.clear();
  return save();
}

Status ServiceImpl::confirmShutter() {
  if (auto confirmed = session_.ConfirmShutter(); !confirmed) return confirmed;
  showSessionState();
  return save();
}

Status ServiceImpl::redo() {
  release_.mismatch = false;
  release_.accepted = false;
  release_.unconfirmed = 0;
  session_.VerifiedPass = session_.Pass = session_.Completed;
  session_.State = std::string(state::review);
  session_.RecordPhoto(session_.Pass, release_.observed, "redo-selected",
                       "pass " + std::to_string(session_.Pass) + " reported " + release_.observed + ", expected " +
                           release_.expected + "; reapplying");
  release_.expected.clear();
  release_.observed.clear();
  return preflight();
}

Status ServiceImpl::continueAfterMismatch() {
  release_.mismatch = false;
  session_.VerifiedPass = session_.Completed;
  session_.RecordPhoto(session_.Completed, release_.observed, "mismatch-accepted",
                       "reported " + release_.observed + ", expected " + release_.expected);
  release_.unconfirmed = session_.Completed;
  if (session_.Completed == kLastPass) return finishSequence();
  // Expected and observed stay: the review warns with them until Install.
  release_.accepted = true;
  return save();
}

Status ServiceImpl::recovery() {
  // A recovery is on only once its card check passed: a failed start leaves
  // the session as it was, and Retry comes back to this screen.
  const Session before = session_;
  session_.Recovery = true;
  session_.Reapply = false;  // a reinstall chosen before is replaced
  session_.Pass = kFirstPass;
  session_.Record("recovery-selected", "explicit bootloader reinstall requested");
  nav_.view = Screen::review;
  Status started = preflight();
  if (!started) {
    session_ = before;
    nav_.view = Screen::recovery;
  }
  return started;
}

// Until its first file is written a recovery can be left: the photo decides
// the route again, as on a first selection.
Status ServiceImpl::leaveRecovery() {
  session_.Recovery = false;
  session_.Pass = kFirstPass;
  session_.Record("recovery-left", "recovery left before any file was written");
  if (nav_.view == Screen::select) return save();
  return route();
}

// From a card problem to the card list: the one the update is at.
Status ServiceImpl::backToCardList() {
  problem_.reset();
  card_.checked = false;
  card_.partial = false;
  notice_.clear();
  const Screen list = session_.Completed > 0 ? Screen::reconnect : Screen::select;
  session_.State = std::string(ScreenName(list));
  nav_.view = list;
  QM_TRY(autoList());
  return save();
}

Status ServiceImpl::reinstall() {
  session_.Reapply = true;
  session_.Recovery = false;
  session_.Pass = kLastPass;
  session_.Record("reinstall-selected", "explicit reinstall of the latest firmware");
  nav_.view = Screen::review;
  return preflight();
}

Status ServiceImpl::retry() {
  problem_.reset();
  nav_.view = nav_.fromError;
  // On the card list, Retry looks for the cards again (the list may have
  // been what failed).
  if (nav_.view == Screen::select || nav_.view == Screen::reconnect) return autoList();
  if (nav_.view != Screen::review) return {};
  // A first selection that found no usable photo reads the card again: the
  // user may have taken one with the camera since.
  if (firstWrite() && !Eligible(session_.Photo) && !card_.chosen.ID.empty()) {
    const qm::Target card = card_.chosen;
    return selectTarget(card);
  }
  return preflight();
}

// The card's file system repaired where it is: then the step that failed
// is tried again on the card as it is mounted now.
Status ServiceImpl::repairCard() {
  auto* repairer = dynamic_cast<Repairer*>(opts_.Storage.get());
  if (auto st = repairer->Repair(Context::Background(), card_.chosen); !st) {
    // Still damaged: the words that say how to repair it by hand stay.
    return failFault(FaultCode::access, st.error(), Error::Hint::card_damaged);
  }
  if (auto listed = opts_.Storage->List(Context::Background())) {
    for (const auto& t : *listed) {
      if (t.ID == card_.chosen.ID) card_.chosen = t;
    }
  }
  auto again = retry();
  if (again) notice_ = "repair.done";
  return again;
}

Status ServiceImpl::startOver() {
  if (auto* sim = simulated()) {
    if (auto reset = sim->Reset(); !reset) return reset;
  }
  session_ = blank();
  nav_.view = Screen::start;
  card_ = CardChoice{};
  release_.accepted = false;
  release_.unconfirmed = 0;
  release_.newest = Photo{};
  resumed_ = false;
  return save();
}

}  // namespace qm::wizard
