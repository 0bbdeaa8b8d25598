// The wizard service: the one object the page talks to. It owns the whole
// state of an update (the session journal, the screen, the cards, the last
// fault), runs one action at a time under its lock and answers every call
// with a complete view. Failures never fail a call; they become the error
// screen or a notice in the view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// The screens; a screen is sent to the page as its name (View.State). A new
// screen is an enumerator here and its row in kScreens, at the same place.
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

struct ScreenRow {
  wizard::Screen Value;
  std::string_view Name;
};
inline constexpr auto kScreens = std::to_array<ScreenRow>({
    {Screen::welcome, "welcome"},
    {Screen::start, "start"},
    {Screen::select, "select"},
    {Screen::review, "review"},
    {Screen::preparing, "preparing"},
    {Screen::prepared, "prepared"},
    {Screen::camera, "camera"},
    {Screen::shutter, "shutter"},
    {Screen::reconnect, "reconnect"},
    {Screen::complete, "complete"},
    {Screen::current, "current"},
    {Screen::recovery, "recovery"},
    {Screen::resume, "resume"},
    {Screen::guide, "guide"},
    {Screen::error, "error"},
});
inline constexpr std::size_t kScreenCount = kScreens.size();

// Row i is enumerator i, every name is given once, and the last row is the
// last enumerator.
constexpr bool ScreensAgree() {
  for (std::size_t i = 0; i < kScreens.size(); ++i) {
    if (kScreens[i].Value != static_cast<Screen>(i) || kScreens[i].Name.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kScreens[j].Name == kScreens[i].Name) return false;
    }
  }
  return kScreens.back().Value == Screen::error;
}
static_assert(ScreensAgree(), "kScreens lists every Screen once, in enumerator order");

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
};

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

  // The preview names, in the order the screenshot set walks them.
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
