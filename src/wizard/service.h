// The wizard service: the one object the page talks to, a closed box. It
// owns the whole state of an update (the session journal, the screen, the
// cards, the last fault), runs one action at a time and answers every call
// with a complete view. Failures never fail a call; they become the error
// screen or a notice in the view. What the host must do once an answer is
// out (end; save the report) comes with the answer, and the host does it:
// the service knows no window. Its workings are in wizard/service_impl.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/asset_tree.h"
#include "base/context.h"
#include "base/json_read.h"
#include "core/engine.h"
#include "core/firmware.h"
#include "core/photo.h"
#include "core/session.h"
#include "core/storage.h"

namespace qm::wizard {

enum class SaveOutcome { saved, cancelled, downloaded };

// The words of the report's save dialog, in the page's language: the
// system's own labels would follow the process locale instead.
struct SaveDialogText {
  std::string Prompt;
  std::string Accept;
  std::string Cancel;
};

// The name a saved report is offered under.
inline constexpr std::string_view kReportFileName = "Quellmark-update-report.json";
// The detail of the fault a host gives when it has no way to save the
// report; the view names it as its cause.
inline constexpr std::string_view kNoReportDialog = "report dialog unavailable";

// The report the host is to save: these bytes, offered under Name, the
// dialog worded by Words.
struct ReportFile {
  std::string Bytes;
  std::string Name;
  SaveDialogText Words;
};

// What the host does once an answer is out.
struct Effects {
  bool Quit = false;               // end the host
  std::optional<ReportFile> Save;  // save the report, then tell Service::Saved how it went
};

struct Options {
  std::shared_ptr<qm::Storage> Storage;
  std::string Journal;
  bool Readonly = false;  // preview: screens only
  bool Inspect = false;   // real storage walked read-only
  // The screenshot set: the preview's screens drawn as a user sees them in
  // use (buttons live, no preview mark), for pictures of the application.
  bool Showcase = false;
  std::string Locale;
  std::string WindowPlatform;  // "windows", "darwin" or "linux"; empty means "windows"
  // The firmware package loaded at start-up, shared with the simulated
  // camera. Empty means the service loads it from Assets.
  std::shared_ptr<const qm::Package> Package;
  // The packed asset tree; tests may pass another. Empty means the packed one.
  const AssetTree* Assets = nullptr;
  // The photo scan of a chosen card; tests may pass one that waits for its
  // context. Empty means ScanPhotos.
  std::function<ScanResult(const Context&, const std::string& root)> Scan;
  // How long the scan of a first selection may run; tests shorten it.
  Context::Clock::duration ScanDeadline = std::chrono::seconds(30);
};

struct Request {
  std::string Action;
  std::int64_t Index = 0;
  std::string Value;
  bool Battery = false;
  bool Backup = false;
  bool PhotoTaken = false;
  bool Confirm = false;
};

// One update of the package as the guide numbers them (every pass, first to
// last), with where it stands for this camera: "earlier" (the camera had it
// before this update), "done", "installed" (installed, its check still to
// come), "unconfirmed" (no photo confirmed it), "current" or "next".
struct UpdateStep {
  std::int64_t Pass = 0;
  std::string Release;
  std::string Status;
};

// A language the page offers: its catalogue's name and its own name for itself.
struct Language {
  std::string Locale;
  std::string Name;
};

struct View {
  UpdateProgress Progress;
  std::string State;
  std::string Locale;
  std::string AppVersion;
  std::string BuildDate;
  std::string WindowTitle;
  std::string StageVersion;
  std::string WindowPlatform;
  std::int64_t Pass = 0;
  std::int64_t Completed = 0;
  std::int64_t DisplayPass = 0;
  std::int64_t Total = 0;
  bool Recovery = false;
  bool FirstWrite = false;
  bool Demo = false;
  bool Readonly = false;
  bool Showcase = false;
  bool Inspect = false;
  bool Checked = false;
  bool Fresh = false;
  bool CanReset = false;
  bool IsLatest = false;
  std::vector<qm::Target> Targets;
  qm::Photo Photo;
  qm::Target Target;
  bool Mismatch = false;
  std::string Expected;
  std::string Observed;
  std::string Ejected;
  bool ManualEject = false;
  std::string Error;
  std::string Detail;
  // The catalogue key of what the card did, when the fault's code alone
  // does not say it (a card that lost the files, a locked, vanished or
  // damaged card); empty otherwise.
  std::string Cause;
  // The card's file system can be checked and repaired from here (a
  // damaged card, where the system offers a repair).
  bool CanRepair = false;
  std::string Notice;
  std::map<std::string, std::string, std::less<>> Messages;
  std::string ResumeState;
  // A journal was found at start and has not been started over: the
  // welcome screen says that Begin continues it.
  bool Resumed = false;
  // The newest photo that the check after an install read, which the review
  // speaks of; empty before such a check and once the next pass is prepared.
  qm::Photo NewestPhoto;
  // The owner confirmed the battery and the backup on the start screen in
  // this run: the recovery does not ask for them again.
  bool StartConfirmed = false;
  // Facts of the update worked out here, so that the page keeps no rule of
  // it: a new photo must confirm the release installed last before the
  // update goes on; the pass at hand is followed by the next without a photo.
  bool NeedsPhoto = false;
  bool NoPhotoAfterRestart = false;
  // Where the user asks for help, set when the updater is built.
  std::string SupportURL;
  // The pass at hand installs again the release the pass before installed.
  bool RepeatsRelease = false;
  // The update's step (counted as in Progress) whose release no photo
  // confirmed: while the owner chooses, and after they chose to go on; 0 none.
  std::int64_t Unconfirmed = 0;
  // The owner chose to go on although the photo did not confirm the release
  // (Expected, Observed); the review says so until the next install.
  bool Accepted = false;
  // Advanced recovery is offered (a first write, the camera's own photo),
  // and a recovery under way may still be left (nothing written yet).
  bool CanRecover = false;
  bool CanLeaveRecovery = false;
  // The error shown: the action it came from, the screen Retry leads to,
  // and whether "back" leads to the card list from it.
  std::string FailedAction;
  std::string RetryState;
  bool CardsBack = false;
  // The card the update is bound to, as last listed in this run; empty
  // when it was not seen.
  qm::Target BoundTarget;
  // Every update of the package, numbered as the guide numbers them, and the
  // one the progress line names (0: nothing to show).
  std::vector<UpdateStep> Steps;
  std::int64_t StepAt = 0;
  // An update has begun on the camera (a pass installed or files written),
  // so going back to the checklist does not start it over.
  bool UnderWay = false;
  // The catalogue key of the title of the step a recorded update continues
  // at; empty when there is nothing to continue.
  std::string ResumeStep;
  // The newest photo tells this camera's release; without that, choosing
  // another card is all the review offers.
  bool PhotoUsable = false;
  // The updater released the card itself (the owner did not).
  bool ReleasedByUpdater = false;
  // The newest release of the package.
  std::string LatestRelease;
  // What a problem found, beyond its code: the card's file system, the
  // bytes the update needs and the card has free, the card is not the one
  // the update is on.
  std::string FoundFS;
  std::uint64_t SpaceRequired = 0;
  std::uint64_t SpaceAvailable = 0;
  bool WrongCard = false;
  // The catalogue languages, and the one a browser's language picks (by
  // its tag in lower case; any other picks the first language).
  std::vector<Language> Languages;
  std::map<std::string, std::string, std::less<>> BrowserLocales;
};

// The answer to an action: the view, and what the host does once it is out.
struct Reply : View {
  Effects Then;
};

// Each field of the view with its JSON key, in field order. The encoder and
// the tests walk the fields through this, so a field is named here once.
template <class V, class F>
requires std::same_as<std::remove_const_t<V>, View>
void VisitFields(V& v, F&& f) {
  f("Progress", v.Progress);
  f("State", v.State);
  f("Locale", v.Locale);
  f("AppVersion", v.AppVersion);
  f("BuildDate", v.BuildDate);
  f("WindowTitle", v.WindowTitle);
  f("StageVersion", v.StageVersion);
  f("WindowPlatform", v.WindowPlatform);
  f("Pass", v.Pass);
  f("Completed", v.Completed);
  f("DisplayPass", v.DisplayPass);
  f("Total", v.Total);
  f("Recovery", v.Recovery);
  f("FirstWrite", v.FirstWrite);
  f("Demo", v.Demo);
  f("Readonly", v.Readonly);
  f("Showcase", v.Showcase);
  f("Inspect", v.Inspect);
  f("Checked", v.Checked);
  f("Fresh", v.Fresh);
  f("CanReset", v.CanReset);
  f("IsLatest", v.IsLatest);
  f("Targets", v.Targets);
  f("Photo", v.Photo);
  f("Target", v.Target);
  f("Mismatch", v.Mismatch);
  f("Expected", v.Expected);
  f("Observed", v.Observed);
  f("Ejected", v.Ejected);
  f("ManualEject", v.ManualEject);
  f("Error", v.Error);
  f("Detail", v.Detail);
  f("Cause", v.Cause);
  f("CanRepair", v.CanRepair);
  f("Notice", v.Notice);
  f("Messages", v.Messages);
  f("ResumeState", v.ResumeState);
  f("Resumed", v.Resumed);
  f("NewestPhoto", v.NewestPhoto);
  f("StartConfirmed", v.StartConfirmed);
  f("NeedsPhoto", v.NeedsPhoto);
  f("NoPhotoAfterRestart", v.NoPhotoAfterRestart);
  f("SupportURL", v.SupportURL);
  f("RepeatsRelease", v.RepeatsRelease);
  f("Unconfirmed", v.Unconfirmed);
  f("Accepted", v.Accepted);
  f("CanRecover", v.CanRecover);
  f("CanLeaveRecovery", v.CanLeaveRecovery);
  f("FailedAction", v.FailedAction);
  f("RetryState", v.RetryState);
  f("CardsBack", v.CardsBack);
  f("BoundTarget", v.BoundTarget);
  f("Steps", v.Steps);
  f("StepAt", v.StepAt);
  f("UnderWay", v.UnderWay);
  f("ResumeStep", v.ResumeStep);
  f("PhotoUsable", v.PhotoUsable);
  f("ReleasedByUpdater", v.ReleasedByUpdater);
  f("LatestRelease", v.LatestRelease);
  f("FoundFS", v.FoundFS);
  f("SpaceRequired", v.SpaceRequired);
  f("SpaceAvailable", v.SpaceAvailable);
  f("WrongCard", v.WrongCard);
  f("Languages", v.Languages);
  f("BrowserLocales", v.BrowserLocales);
}

// JSON forms that cross the bridge.
std::string EncodeView(const View& v);
// Keys match fields without regard to letter case; missing keys are zero.
Result<Request> DecodeRequest(std::string_view json);
Result<Request> DecodeRequest(const JsonNode& root);

class Service {
 public:
  static Result<std::unique_ptr<Service>> New(Options opts);
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  virtual View Snapshot() = 0;
  virtual Reply Act(const Request& r) = 0;
  // How the save an answer asked for went (cancelled, saved, or its error):
  // the view that says so. Without such an answer, the view as it is.
  virtual View Saved(const Result<SaveOutcome>& outcome) = 0;
  virtual bool IsBusy() const = 0;
  virtual void CancelScan() = 0;
  // The storage saw cards come or go since the card list was last taken:
  // the page then lists them again. Read without the lock, so that asking
  // never waits for a step; false where the storage cannot tell.
  virtual bool CardsChanged() const = 0;

  // The preview names, in the order the screenshot set walks them.
  static const std::vector<std::string>& PreviewNames();

  // Whether the host ends once the answer to `action` is out.
  static bool QuitsHost(std::string_view action);

 protected:
  Service() = default;
};

}  // namespace qm::wizard
