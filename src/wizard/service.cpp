#include "wizard/service.h"

#include <thread>

#include "core/photo.h"
#include "core/version.h"
#include "i18n/catalog.h"
#include "packed/packed_tree.h"

namespace qm::wizard {

Service::Service(Options opts, Package pkg) : opts_(std::move(opts)), pkg_(std::move(pkg)) {}

const AssetTree& Service::assets() const { return opts_.Assets != nullptr ? *opts_.Assets : packed::Assets(); }

Session Service::blank() const {
  Session s = Session::Blank();
  s.Simulated = isDemo();
  return s;
}

Result<std::unique_ptr<Service>> Service::New(Options opts) {
  const AssetTree& tree = opts.Assets != nullptr ? *opts.Assets : packed::Assets();
  auto pkg = LoadPackage(tree);
  if (!pkg) return fail(pkg.error());
  if (opts.WindowPlatform.empty()) opts.WindowPlatform = "windows";
  std::unique_ptr<Service> s(new Service(std::move(opts), std::move(*pkg)));
  s->locale_ = i18n::Locale(s->opts_.Locale);
  s->session_ = s->blank();
  if (s->opts_.Readonly || s->opts_.Inspect) return s;

  auto loaded = LoadSession(s->opts_.Journal);
  if (!loaded) {
    if (!loaded.error().not_found()) {
      s->problem_ = Error::fault(FaultCode::session, loaded.error());
      s->retryView_ = "resume";
      s->view_ = "error";
    }
    return s;
  }
  if (loaded->Simulated != s->isDemo()) return fail_fault(FaultCode::session, "session storage mode mismatch");
  s->session_ = std::move(*loaded);
  s->resumed_ = true;
  if (auto* sim = s->simulated()) sim->Restore(s->session_);
  return s;
}

View Service::Snapshot() {
  std::lock_guard lock(mu_);
  return snapshot();
}

View Service::Act(const Request& r) {
  std::lock_guard lock(mu_);
  if (r.Action == "close") {
    busy_ = false;
    if (opts_.Quit) std::thread(opts_.Quit).detach();  // lets this call return before the application ends
    return snapshot();
  }
  busy_ = true;
  struct Idle {
    std::atomic<bool>& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  if (auto st = act(r); !st) {
    problem_ = st.error();
    // On the error screen itself, keep the screen the error came from.
    if (view_ != "error") retryView_ = view_;
    view_ = "error";
  }
  return snapshot();
}

void Service::CancelScan() {
  std::lock_guard lock(cancelMu_);
  if (scanCancel_) scanCancel_();
}

Simulated* Service::simulated() const { return dynamic_cast<Simulated*>(opts_.Storage.get()); }

bool Service::manualEjectOnly() const {
  auto* m = dynamic_cast<ManualEjector*>(opts_.Storage.get());
  return m != nullptr && m->ManualEjectOnly();
}

bool Service::firstWrite() const {
  return (!session_.Owned || session_.Owned->empty()) && (!session_.Pending || session_.Pending->empty());
}

bool Service::needsProgressCheck() const {
  return session_.Completed >= 2 && session_.VerifiedPass < session_.Completed;
}

Status Service::autoList() {
  if (isDemo()) return {};
  return refreshTargets();
}

Status Service::save() {
  if (opts_.Readonly || opts_.Inspect) return {};
  return SaveSession(opts_.Journal, session_);
}

Engine Service::engine() const {
  Engine e;
  e.Package = pkg_;
  e.Storage = opts_.Storage.get();
  const std::string journal = opts_.Journal;
  e.WriteJournal = [journal](const Session& s) { return SaveSession(journal, s); };
  return e;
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
  v.State = view_;
  v.Locale = locale_;
  v.AppVersion = std::string(kToolVersion);
  v.BuildDate = std::string(kBuildDate);
  v.WindowTitle = "Quellmark Firmware Updater";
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
  v.Inspect = opts_.Inspect;
  v.Checked = checked_;
  v.Fresh = fresh_;
  v.CanReset = session_.State == state::complete || (firstWrite() && session_.State != state::preparing);
  v.IsLatest = session_.State == state::complete;
  v.Targets = targets_;
  v.Photo = session_.Photo;
  v.Target = target_;
  v.Mismatch = mismatch_;
  v.Expected = expected_;
  v.Observed = observed_;
  v.Ejected = ejected_;
  v.ManualEject = manualEjectOnly();
  if (problem_) {
    v.Error = problem_->code();
    v.Detail = problem_->text();
  }
  v.Notice = notice_;
  // Read afresh every time; a missing or broken catalogue gives an empty map.
  if (auto table = i18n::ReadTable(assets(), locale_)) v.Messages = std::move(*table);
  v.ResumeState = session_.State;
  return v;
}

}  // namespace qm::wizard
