// Which action is accepted where: the order of recognition, the mode
// refusals and the screen actions.
#include "core/faults.h"
#include "base/fs.h"
#include "core/photo.h"
#include "wizard/service.h"

namespace qm::wizard {
namespace {

std::unexpected<Error> refuse(std::string_view detail) {
  return fail_fault(FaultCode::state, std::string(detail));
}
std::unexpected<Error> unavailable() { return refuse(detail::action_unavailable); }

bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
  for (auto s : set) {
    if (v == s) return true;
  }
  return false;
}

}  // namespace

Status Service::act(const Request& r) {
  const std::string& a = r.Action;

  // Display actions work in every mode.
  if (a == "preview-platform" && opts_.Readonly && one_of(r.Value, {"windows", "darwin", "linux"})) {
    opts_.WindowPlatform = r.Value;
    return {};
  }
  if (a == "locale") {
    if (r.Value == "en" || r.Value == "zh-Hans") locale_ = r.Value;
    return {};
  }
  if (a == "help") {
    if (view_ != "guide") returnView_ = view_;  // help on the guide keeps the way back
    view_ = "guide";
    return {};
  }
  if (a == "return" && view_ == "guide") {
    view_ = returnView_;
    return {};
  }
  if (a == "details") return {};
  if (a == "preview" && opts_.Readonly) return preview(r.Value);

  if (opts_.Inspect &&
      !one_of(a, {"back", "begin", "fresh", "start", "report", "select", "connect", "continue"})) {
    return refuse(detail::inspection_only);
  }
  if (opts_.Readonly) return refuse(detail::read_only_preview);
  if (a == "report") return report();

  const std::string& st = session_.State;
  if (a == "begin" && view_ == "welcome") {
    view_ = resumed_ ? "resume" : "start";
    return {};
  }
  if (a == "back") {
    if (view_ == "start" || view_ == "resume") {
      view_ = "welcome";
      return save();
    }
    if (view_ == "select") {
      session_.State = std::string(state::start);
      view_ = "start";
      return save();
    }
    if (view_ == "review") {
      session_.State = std::string(state::select);
      checked_ = false;
      notice_.clear();
      view_ = "select";
      return save();
    }
    return unavailable();
  }
  if (a == "start" && view_ == "start" && r.Battery && r.Backup && r.PhotoTaken) {
    session_.State = std::string(state::select);
    view_ = "select";
    if (auto listed = autoList(); !listed) return listed;
    return save();
  }
  if (a == "connect" && (view_ == "select" || view_ == "reconnect")) return connect();
  if (a == "select" && (view_ == "select" || view_ == "reconnect")) {
    if (r.Index < 0 || r.Index >= static_cast<std::int64_t>(targets_.size())) return unavailable();
    return selectTarget(targets_[static_cast<std::size_t>(r.Index)]);
  }
  if (a == "fresh" && view_ == "review" && firstWrite()) {
    fresh_ = r.Confirm;
    return {};
  }
  if (a == "prepare") return prepare();
  if (a == "eject" && view_ == "prepared" && st == state::prepared) return eject();
  if (a == "manual-eject" && view_ == "prepared" && st == state::prepared && r.Confirm) return manualEject();
  if (a == "camera" && view_ == "camera" && st == state::camera && r.Confirm) {
    if (auto* sim = simulated()) {
      if (auto installed = sim->SimulateInstall(session_.Pass); !installed) return installed;
    }
    if (auto confirmed = session_.ConfirmCamera(); !confirmed) return confirmed;
    view_ = session_.State;
    targets_.clear();
    return save();
  }
  if (a == "shutter" && view_ == "shutter" && r.Confirm) {
    if (auto confirmed = session_.ConfirmShutter(); !confirmed) return confirmed;
    view_ = session_.State;
    return save();
  }
  if (a == "redo" && view_ == "review" && mismatch_) return redo();
  if (a == "continue" && view_ == "review" && mismatch_) return continueAfterMismatch();
  if (a == "recovery-open" && (view_ == "review" || view_ == "current") && firstWrite()) {
    returnView_ = view_;
    recoveryView_ = view_;
    view_ = "recovery";
    return {};
  }
  if (a == "recovery-cancel" && view_ == "recovery") {
    // The screen recovery was opened from is kept apart from the guide's
    // return screen, so a visit to the guide does not trap the user here.
    view_ = recoveryView_.empty() ? returnView_ : recoveryView_;
    return {};
  }
  if (a == "recovery") return recovery(r);
  if (a == "reinstall" && view_ == "current" && firstWrite()) return reinstall();
  if (a == "retry" && view_ == "error") return retry();
  if (a == "new" && view_ == "resume") return startOver();
  if (a == "resume" && view_ == "resume") return resume(r);
  return unavailable();
}

Status Service::report() {
  if (!opts_.SaveReport) return fail_fault(FaultCode::access, "report dialog unavailable");
  auto bytes = session_.Report();
  if (!bytes) return fail(bytes.error());
  auto saved = opts_.SaveReport(*bytes, text("report"));
  if (!saved) return fail(Error::fault(FaultCode::access, saved.error()));
  if (*saved == SaveOutcome::saved) notice_ = "report.saved";
  return {};
}

Status Service::connect() {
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

Status Service::prepare() {
  if (view_ != "review" || !checked_ || needsProgressCheck() || mismatch_ || !Eligible(session_.Photo)) {
    return unavailable();
  }
  const bool first = firstWrite();
  if (first && !fresh_) return unavailable();
  if (first) {
    auto photo = readPhoto(session_.Photo.Path);
    if (!photo || !Eligible(*photo) || photo->SHA256 != session_.Photo.SHA256 || photo->Size != session_.Photo.Size) {
      return fail_fault(FaultCode::photo, "photo changed");
    }
    session_.Record("photo-confirmed", BaseName(session_.Photo.Path));
  }
  checked_ = false;
  if (auto st = engine().Prepare(Context::Background(), target_, session_); !st) {
    view_ = "select";
    return st;
  }
  view_ = "prepared";
  return eject();
}

Status Service::redo() {
  mismatch_ = false;
  session_.VerifiedPass = session_.Pass = session_.Completed;
  session_.State = std::string(state::review);
  session_.Record("redo-selected", "pass " + std::to_string(session_.Pass) + " reported " + observed_ +
                                       ", expected " + expected_ + "; reapplying");
  expected_.clear();
  observed_.clear();
  return preflight();
}

Status Service::continueAfterMismatch() {
  mismatch_ = false;
  session_.VerifiedPass = session_.Completed;
  session_.Record("mismatch-accepted", "reported " + observed_ + ", expected " + expected_);
  if (session_.Completed == 5) return finishSequence();
  expected_.clear();
  observed_.clear();
  return save();
}

Status Service::recovery(const Request& r) {
  if (r.PhotoTaken) fresh_ = true;  // kept even when the action is refused
  if (view_ != "recovery" || !firstWrite() || !r.Confirm || !r.Backup || !r.Battery || !fresh_) return unavailable();
  session_.Recovery = true;
  session_.Reapply = false;  // a reinstall chosen before is replaced
  session_.Pass = 1;
  session_.Record("recovery-selected", "explicit bootloader reinstall requested");
  view_ = "review";
  return preflight();
}

Status Service::reinstall() {
  session_.Reapply = true;
  session_.Recovery = false;
  session_.Pass = 5;
  session_.Record("reinstall-selected", "explicit reinstall of the latest firmware");
  view_ = "review";
  return preflight();
}

Status Service::retry() {
  problem_.reset();
  view_ = retryView_.empty() ? "welcome" : retryView_;
  if (view_ == "review") return preflight();
  return {};
}

Status Service::startOver() {
  const bool allowed = session_.State == state::complete || (firstWrite() && session_.State != state::preparing);
  if (!allowed) return unavailable();
  if (auto* sim = simulated()) {
    if (auto reset = sim->Reset(); !reset) return reset;
  }
  session_ = blank();
  view_ = "start";
  target_ = Target{};
  targets_.clear();
  checked_ = fresh_ = resumed_ = false;
  return save();
}

}  // namespace qm::wizard
