#include "wizard/service.h"

#include <array>
#include <thread>

#include "base/fs.h"
#include "base/scope_exit.h"
#include "core/passes.h"
#include "core/photo.h"
#include "core/version.h"
#include "i18n/catalog.h"
#include "packed/packed_tree.h"

namespace qm::wizard {
namespace {

std::string_view CauseKey(Error::Hint hint) {
  switch (hint) {
    case Error::Hint::none: return "";
    case Error::Hint::card_lost_writes: return "error.card_lost_writes";
    case Error::Hint::card_write_protected: return "error.card_write_protected";
    case Error::Hint::card_gone: return "error.card_gone";
    case Error::Hint::card_damaged: return "error.card_damaged";
    case Error::Hint::empty_firmware_file: return "error.empty_firmware_file";
  }
  return "";
}

}  // namespace
std::string_view ScreenName(Screen s) { return kScreens[static_cast<std::size_t>(s)].Name; }

std::optional<Screen> ScreenNamed(std::string_view name) {
  for (const auto& row : kScreens) {
    if (row.Name == name) return row.Value;
  }
  return std::nullopt;
}

Service::Service(Options opts, Package pkg) : opts_(std::move(opts)) {
  engine_.Package = std::move(pkg);
  engine_.Storage = opts_.Storage.get();
  // Preparation saves through the service, so preview and inspection never write.
  engine_.WriteJournal = [this](const Session& s) { return saveSession(s); };
}

const AssetTree& Service::assets() const { return opts_.Assets != nullptr ? *opts_.Assets : packed::Assets(); }

Session Service::blank() const {
  Session s = Session::Blank();
  s.Simulated = isDemo();
  return s;
}

Result<std::unique_ptr<Service>> Service::New(Options opts) {
  Package pkg;
  if (opts.Package) {
    pkg = *opts.Package;  // the images are shared, not copied
  } else {
    auto loaded = LoadPackage(opts.Assets != nullptr ? *opts.Assets : packed::Assets());
    if (!loaded) return fail(loaded.error());
    pkg = std::move(*loaded);
  }
  if (opts.WindowPlatform.empty()) opts.WindowPlatform = "windows";
  std::unique_ptr<Service> s(new Service(std::move(opts), std::move(pkg)));
  s->locale_ = i18n::NearestLocale(s->opts_.Locale);
  s->session_ = s->blank();
  if (s->opts_.Readonly || s->opts_.Inspect) return s;

  auto loaded = LoadSession(s->opts_.Journal);
  if (!loaded) {
    if (!loaded.error().notFound()) {
      s->problem_ = Error::fault(FaultCode::session, s->keepDamaged(loaded.error()));
      s->nav_.fromError = Screen::resume;
      s->nav_.view = Screen::error;
    }
    return s;
  }
  if (loaded->Simulated != s->isDemo()) return failFault(FaultCode::session, "session storage mode mismatch");
  s->session_ = std::move(*loaded);
  s->resumed_ = true;
  if (auto* sim = s->simulated()) sim->Restore(s->session_);
  return s;
}

// The first save would replace the journal that failed to load, and its
// history with it: a copy is kept beside it first, and the error says where.
// One too large to load is renamed aside: a copy of it would cost its whole
// size at every start.
Error Service::keepDamaged(const Error& load) const {
  auto info = StatPath(opts_.Journal);
  if (!info || !info->regular()) return load;  // nothing that holds a history
  const auto now = std::chrono::system_clock::now();
  if (static_cast<std::uint64_t>(info->size) > kJournalLimit) {
    auto aside = SetAsideJournal(opts_.Journal, now);
    if (!aside) return Error::plain(load.words().add("; it could not be set aside: ").append(aside.error().words()));
    return Error::plain(load.words().add("; set it aside as ").path(*aside));
  }
  auto kept = KeepDamagedJournal(opts_.Journal, now);
  if (!kept) return Error::plain(load.words().add("; no copy of it could be kept: ").append(kept.error().words()));
  return Error::plain(load.words().add("; kept a copy as ").path(*kept));
}

View Service::Snapshot() {
  std::lock_guard lock(mu_);
  return snapshot();
}

View Service::Act(const Request& r) {
  std::lock_guard lock(mu_);
  if (QuitsHost(r.Action)) {
    busy_ = false;
    if (opts_.Quit) std::thread(opts_.Quit).detach();  // lets this call return before the application ends
    return snapshot();
  }
  busy_ = true;
  ScopeExit idle([this] { busy_ = false; });
  if (auto st = act(r); !st) {
    problem_ = st.error();
    failedAction_ = r.Action;
    // Retry leads back to where the user was working: an error raised on the
    // guide belongs to the screen the guide was opened from, and on the error
    // screen (itself, or behind the guide) the first error's origin is kept,
    // so that Retry and Return never lead to each other.
    const Screen origin = nav_.view == Screen::guide ? nav_.fromGuide : nav_.view;
    if (origin != Screen::error) nav_.fromError = origin;
    nav_.view = Screen::error;
  }
  return snapshot();
}

void Service::CancelScan() {
  std::lock_guard lock(cancelMu_);
  if (!scanCancel_) return;
  scanStopped_ = true;
  scanCancel_();
}

Simulated* Service::simulated() const { return dynamic_cast<Simulated*>(opts_.Storage.get()); }

bool Service::manualEjectOnly() const {
  auto* m = dynamic_cast<ManualEjector*>(opts_.Storage.get());
  return m != nullptr && m->ManualEjectOnly();
}

bool Service::canRepair() const {
  return problem_ && problem_->hint() == Error::Hint::card_damaged && !card_.chosen.ID.empty() &&
         dynamic_cast<Repairer*>(opts_.Storage.get()) != nullptr && !manualEjectOnly();
}

bool Service::firstWrite() const {
  return (!session_.Owned || session_.Owned->empty()) && (!session_.Pending || session_.Pending->empty());
}

bool Service::needsProgressCheck() const {
  const PassFacts* done = FindPass(session_.Completed);
  return done != nullptr && done->ConfirmedByPhoto && session_.VerifiedPass < session_.Completed;
}

// Recovery runs every pass from the first whatever the photo reports, so it
// is offered for a photo of this camera only, before anything is written.
bool Service::canRecover() const { return firstWrite() && !session_.Recovery && Eligible(session_.Photo); }

bool Service::canLeaveRecovery() const {
  return session_.Recovery && firstWrite() && session_.State != state::preparing;
}

// The error came from choosing or checking a card: the card list is a way
// on. A refused action or a report that was not saved is no card problem.
bool Service::cardsBack() const {
  if (!problem_ || nav_.view != Screen::error || failedAction_ == "report") return false;
  if (const Fault* f = problem_->findFault(); f != nullptr && f->Code == FaultCode::state) return false;
  return nav_.fromError == Screen::select || nav_.fromError == Screen::review || nav_.fromError == Screen::reconnect;
}

qm::Target Service::boundTarget() const {
  if (session_.TargetID.empty()) return {};
  if (card_.chosen.ID == session_.TargetID) return card_.chosen;
  for (const auto& c : card_.listed) {
    if (c.ID == session_.TargetID) return c;
  }
  return {};
}

bool Service::canReset() const {
  return session_.State == state::complete || (firstWrite() && session_.State != state::preparing);
}

Status Service::autoList() {
  if (isDemo()) return {};
  return refreshTargets();
}

Status Service::saveSession(const Session& s) const {
  if (opts_.Readonly || opts_.Inspect) return {};
  return SaveSession(opts_.Journal, s);
}

std::string Service::text(std::string_view key) const {
  auto catalog = i18n::Load(assets());
  if (!catalog) return std::string(key);
  catalog->Locale = locale_;
  return catalog->Text(key);
}

View Service::snapshot() const {
  View v;
  v.Progress = session_.UpdateProgress();
  v.State = std::string(ScreenName(nav_.view));
  v.Locale = locale_;
  v.AppVersion = std::string(kToolVersion);
  v.BuildDate = std::string(kBuildDate);
  v.WindowTitle = std::string(kProductName);
  v.StageVersion = std::string(PassRelease(session_.Pass));
  v.WindowPlatform = opts_.WindowPlatform;
  v.Pass = session_.Pass;
  v.Completed = session_.Completed;
  v.DisplayPass = session_.DisplayPass();
  v.Total = session_.TotalPasses();
  v.Recovery = session_.Recovery;
  v.FirstWrite = firstWrite();
  v.Demo = isDemo();
  v.Readonly = opts_.Readonly;
  v.Showcase = opts_.Readonly && opts_.Showcase;
  v.Inspect = opts_.Inspect;
  v.Checked = card_.checked;
  v.Fresh = card_.fresh;
  v.CanReset = canReset();
  v.IsLatest = session_.State == state::complete;
  v.Targets = card_.listed;
  v.Photo = session_.Photo;
  v.Target = card_.chosen;
  v.Mismatch = release_.mismatch;
  v.Expected = release_.expected;
  v.Observed = release_.observed;
  v.Ejected = ejected_;
  v.ManualEject = manualEjectOnly();
  if (problem_) {
    v.Error = problem_->code();
    v.Detail = problem_->text();
    v.Cause = std::string(CauseKey(problem_->hint()));
    v.CanRepair = canRepair();
  }
  v.Notice = notice_;
  // Read afresh every time; a missing or broken catalogue gives an empty map.
  if (auto table = i18n::ReadTable(assets(), locale_)) v.Messages = std::move(*table);
  // The window's title is the application's name in the page's language.
  if (auto name = v.Messages.find("app.title"); name != v.Messages.end() && !name->second.empty()) {
    v.WindowTitle = name->second;
  }
  v.ResumeState = session_.State;
  v.Resumed = resumed_;
  v.NewestPhoto = release_.newest;
  v.StartConfirmed = startConfirmed_;
  v.NeedsPhoto = needsProgressCheck();
  const PassFacts* at_hand = FindPass(session_.Pass);
  v.NoPhotoAfterRestart = at_hand != nullptr && !at_hand->ConfirmedByPhoto;
  v.SupportURL = QM_SUPPORT_URL;
  const PassFacts* before = FindPass(session_.Pass - 1);
  v.RepeatsRelease = at_hand != nullptr && before != nullptr && at_hand->Release == before->Release;
  const int unconfirmed = release_.mismatch ? session_.Completed : release_.unconfirmed;
  const int step = unconfirmed - session_.FirstPass() + 1;
  if (unconfirmed > 0 && step >= 1 && step <= v.Total) v.Unconfirmed = step;
  v.Accepted = release_.accepted;
  v.CanRecover = canRecover();
  v.CanLeaveRecovery = canLeaveRecovery();
  if (problem_) {
    v.FailedAction = failedAction_;
    v.RetryState = std::string(ScreenName(nav_.fromError));
  }
  v.CardsBack = cardsBack();
  v.BoundTarget = boundTarget();
  return v;
}

}  // namespace qm::wizard
