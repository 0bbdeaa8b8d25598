// The wizard service: the one object the page talks to. It owns the whole
// state of an update (the session journal, the screen, the cards, the last
// fault), runs one action at a time under its lock and answers every call
// with a complete view. Failures never fail a call; they become the error
// screen or a notice in the view.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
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
#include "core/simulated.h"
#include "core/storage.h"
#include "i18n/catalog.h"

namespace qm::wizard {

enum class SaveOutcome { saved, cancelled };

// The words of the report's save dialog, in the page's language: the
// system's own labels would follow the process locale instead.
struct SaveDialogText {
  std::string Prompt;
  std::string Accept;
  std::string Cancel;
};

// The screens, in the order of their names' table; a screen is sent to the
// page as its name (View.State).
enum class Screen {
  welcome,
  start,
  select,
  review,
  preparing,
  prepared,
  camera,
  shutter,
  reconnect,
  complete,
  current,
  recovery,
  resume,
  guide,
  error,
};
inline constexpr std::size_t kScreenCount = 15;
std::string_view ScreenName(Screen s);
std::optional<Screen> ScreenNamed(std::string_view name);

// A set of screens, written as a list: {Screen::select, Screen::reconnect}.
class ScreenSet {
 public:
  constexpr ScreenSet(std::initializer_list<Screen> screens) {
    for (Screen s : screens) bits_ |= 1U << static_cast<unsigned>(s);
  }
  static constexpr ScreenSet all() { return ScreenSet((1U << kScreenCount) - 1U); }
  constexpr bool contains(Screen s) const { return ((bits_ >> static_cast<unsigned>(s)) & 1U) != 0; }

 private:
  constexpr explicit ScreenSet(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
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
  // Shows a save dialog worded by `dialog` and writes `bytes` to the chosen file.
  std::function<Result<SaveOutcome>(const std::string& bytes, const SaveDialogText& dialog)> SaveReport;
  std::function<void()> Quit;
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

// Reads a photo that must lie on the card mounted at `card_path`, refusing
// paths that leave it or pass through symbolic links.
Result<qm::Photo> ReadPhotoOnCard(const std::string& card_path, const std::string& path);

class Service {
 public:
  static Result<std::unique_ptr<Service>> New(Options opts);

  View Snapshot();
  View Act(const Request& r);
  bool IsBusy() const { return busy_.load(); }
  void CancelScan();
  // The storage saw cards come or go since the card list was last taken:
  // the page then lists them again. Read without the lock, so that asking
  // never waits for a step; false where the storage cannot tell.
  bool CardsChanged() const;

  // The eighteen preview names, in the order the screenshot set walks them.
  static const std::vector<std::string>& PreviewNames();

  // Whether the host ends once the answer to `action` is out.
  static bool QuitsHost(std::string_view action);

 private:
  // The modes an action is allowed in. A display action runs in every mode;
  // the others are refused in preview, and in inspection unless they only
  // read.
  enum class Modes { every, alsoInspect, normalOnly };

  // One row of the action table: accepted on `screens` when `guard` holds.
  struct Action {
    std::string_view name;
    ScreenSet screens;
    bool (*guard)(const Service&, const Request&);  // nullptr: no further condition
    Status (*run)(Service&, const Request&);
    Modes modes;
    bool quitsHost = false;  // the host ends once the answer is out
  };
  static const Action kActions[];
  bool accepts(const Action& row, const Request& r) const;

  Service(Options opts, Package pkg);

  View snapshot() const;
  // The facts of the update and of the problem shown, which the page reads
  // instead of keeping rules of its own (view_facts.cpp).
  void describeUpdate(View& v) const;
  void describeProblem(View& v) const;
  std::string resumeStep() const;
  bool underWay() const;
  Status act(const Request& r);
  void showSessionState();

  // Helpers shared by the flow.
  Simulated* simulated() const;
  bool isDemo() const { return simulated() != nullptr; }
  bool manualEjectOnly() const;
  bool firstWrite() const;
  bool needsProgressCheck() const;
  bool canReset() const;
  bool canRecover() const;
  bool canLeaveRecovery() const;
  bool cardsBack() const;
  qm::Target boundTarget() const;
  Status autoList();
  Status save() { return saveSession(session_); }
  Status saveSession(const Session& s) const;
  std::string text(std::string_view key) const;
  const AssetTree& assets() const;
  Session blank() const;
  // The journal's load error, saying where a copy of the damaged journal was kept.
  Error keepDamaged(const Error& load) const;

  // Screen actions.
  Status report();
  ReportProblem reportProblem() const;
  Status prepare();
  Status redo();
  Status continueAfterMismatch();
  Status recovery();
  Status leaveRecovery();
  Status reinstall();
  Status backToCardList();
  Status startOver();
  Status retry();
  bool canRepair() const;
  Status repairCard();
  Status connect();
  Status confirmCamera();
  Status confirmShutter();

  // Camera selection and the version check.
  Status refreshTargets();
  ScanResult scanPhotos(const Context& ctx, const std::string& root) const;
  Status selectTarget(const qm::Target& card);
  Status route();
  Status preflight();
  Result<qm::Photo> readPhoto(const std::string& path) const;
  Status verifyProgress();
  Status finishSequence();
  // Back on the card list with `notice`: the card holds no photo to go on.
  Status backToCards(std::string_view notice);

  // Release, restart and resume.
  Status eject();
  Status cameraReady(const std::string& kind);
  Status manualEject();
  Status verifyOwned(int pass) const;
  Status resume(const Request& r);
  Status resumePrepared();
  bool preparedFilesLost();

  Status preview(const std::string& name);

  // Fault details that the view turns into facts.
  static constexpr std::string_view kDifferentCard = "different card";
  static constexpr std::string_view kNoReportDialog = "report dialog unavailable";
  // The release kinds in which the updater released the card itself.
  static constexpr std::string_view kEjectedByOS = "ejected-os";
  static constexpr std::string_view kEjectedBySimulator = "ejected-simulated";

  std::mutex mu_;
  std::atomic<bool> busy_{false};
  std::mutex cancelMu_;
  std::function<void()> scanCancel_;        // guarded by cancelMu_
  std::atomic<std::uint64_t> listedAt_{0};  // the storage's change count when the cards were last listed
  bool scanStopped_ = false;                // guarded by cancelMu_: the user pressed Stop

  // Everything below is guarded by mu_.
  Options opts_;
  Engine engine_;  // its journal writer is saveSession
  Session session_;
  std::string locale_{i18n::kEnglish};

  // Where the user is, and where each way back leads.
  struct Navigation {
    Screen view = Screen::welcome;
    Screen fromGuide = Screen::welcome;     // "return"
    Screen fromError = Screen::welcome;     // "retry"
    Screen fromRecovery = Screen::welcome;  // "recovery-cancel"
  } nav_;

  // The cards listed, the one chosen, and what was found or confirmed about it.
  struct CardChoice {
    std::vector<qm::Target> listed;
    qm::Target chosen;
    bool checked = false;  // passed the preflight for the current pass
    bool fresh = false;    // the user confirmed the photo is new
    bool partial = false;  // the first selection's scan ended before it read every file
  } card_;

  // The release check after a pass.
  struct ReleaseCheck {
    bool mismatch = false;
    std::string expected;
    std::string observed;
    bool accepted = false;  // the owner went on anyway; cleared by the next install
    int unconfirmed = 0;    // the pass they went on from, kept for the progress block
    qm::Photo newest;       // the photo the check read
  } release_;

  bool resumed_ = false;
  bool startConfirmed_ = false;  // battery and backup confirmed on the start screen in this run
  std::string ejected_;
  std::optional<qm::Error> problem_;
  std::string failedAction_;  // the action whose failure problem_ holds
  std::string notice_;
};

}  // namespace qm::wizard
