// The wizard service's workings, shared by its files (service.cpp, flow.cpp,
// selection.cpp, release.cpp, preview.cpp) and their tests; hosts use
// wizard/service.h alone.
#pragma once

#include <array>
#include <atomic>
#include <initializer_list>
#include <mutex>

#include "core/simulated.h"
#include "i18n/catalog.h"
#include "wizard/service.h"

namespace qm::wizard {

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

// Reads a photo that must lie on the card mounted at `card_path`, refusing
// paths that leave it or pass through symbolic links.
Result<qm::Photo> ReadPhotoOnCard(const std::string& card_path, const std::string& path);

class ServiceImpl final : public Service {
 public:
  ServiceImpl(Options opts, Package pkg);

  View Snapshot() override;
  Reply Act(const Request& r) override;
  View Saved(const Result<SaveOutcome>& outcome) override;
  bool IsBusy() const override { return busy_.load(); }
  void CancelScan() override;
  bool CardsChanged() const override;

 private:
  friend class Service;

  // The modes an action is allowed in. A display action runs in every mode;
  // the others are refused in preview, and in inspection unless they only
  // read.
  enum class Modes { every, alsoInspect, normalOnly };

  // One row of the action table: accepted on `screens` when `guard` holds.
  struct Action {
    std::string_view name;
    ScreenSet screens;
    bool (*guard)(const ServiceImpl&, const Request&);  // nullptr: no further condition
    Status (*run)(ServiceImpl&, const Request&);
    Modes modes;
    bool quitsHost = false;  // the host ends once the answer is out
  };
  static const Action kActions[];
  bool accepts(const Action& row, const Request& r) const;

  View snapshot() const;
  // The facts of the update and of the problem shown, which the page reads
  // instead of keeping rules of its own (view_facts.cpp).
  void describeUpdate(View& v) const;
  void describeProblem(View& v) const;
  std::string resumeStep() const;
  bool underWay() const;
  Status act(const Request& r);
  // Shows `error` on the error screen, as the failure of `action`.
  void failed(Error error, std::string_view action);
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
  // The report an answer asks its host to save, and whether the host still
  // owes the outcome.
  std::optional<ReportFile> toSave_;
  bool saveAsked_ = false;
};

}  // namespace qm::wizard
