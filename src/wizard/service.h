// The wizard service: the one object the page talks to. It owns the whole
// state of an update (the session journal, the screen, the cards, the last
// fault), runs one action at a time under its lock and answers every call
// with a complete view. Failures never fail a call; they become the error
// screen or a notice in the view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/asset_tree.h"
#include "core/card.h"
#include "base/context.h"
#include "core/firmware.h"
#include "core/photo.h"
#include "core/session.h"
#include "core/simulated.h"
#include "core/storage.h"

namespace qm::wizard {

enum class SaveOutcome { saved, cancelled };

struct Options {
  std::shared_ptr<qm::Storage> Storage;
  std::string Journal;
  bool Readonly = false;  // preview: screens only
  bool Inspect = false;   // real storage walked read-only
  std::string Locale;
  std::string WindowPlatform;  // "windows", "darwin" or "linux"; empty means "windows"
  // Shows a save dialog carrying `prompt` and writes `bytes` to the chosen file.
  std::function<Result<SaveOutcome>(const std::string& bytes, const std::string& prompt)> SaveReport;
  std::function<void()> Quit;
  // The packed asset tree; tests may pass another. Empty means the packed one.
  const AssetTree* Assets = nullptr;
  // The photo scan of a chosen card; tests may pass one that waits for its
  // context. Empty means ScanPhotos.
  std::function<ScanResult(const Context&, const std::string& root)> Scan;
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
  std::string Notice;
  std::map<std::string, std::string, std::less<>> Messages;
  std::string ResumeState;
};

// JSON forms that cross the bridge.
std::string EncodeView(const View& v);
// Keys match fields without regard to letter case; missing keys are zero.
Result<Request> DecodeRequest(std::string_view json);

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

  // The eighteen preview names, in the order the screenshot set walks them.
  static const std::vector<std::string>& PreviewNames();

 private:
  explicit Service(Options opts, Package pkg);

  View snapshot() const;
  Status act(const Request& r);

  // Helpers shared by the flow.
  Simulated* simulated() const;
  bool isDemo() const { return simulated() != nullptr; }
  bool manualEjectOnly() const;
  bool firstWrite() const;
  bool needsProgressCheck() const;
  Status autoList();
  Status save();
  Engine engine() const;
  std::string text(std::string_view key) const;
  const AssetTree& assets() const;
  Session blank() const;

  // Screen actions.
  Status report();
  Status prepare();
  Status redo();
  Status continueAfterMismatch();
  Status recovery(const Request& r);
  Status reinstall();
  Status startOver();
  Status retry();
  Status connect();

  // Camera selection and the version check.
  Status refreshTargets();
  ScanResult scanPhotos(const Context& ctx, const std::string& root) const;
  Status selectTarget(const qm::Target& card);
  Status route();
  Status preflight();
  Result<qm::Photo> readPhoto(const std::string& path) const;
  Status verifyProgress();
  Status finishSequence();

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
  std::function<void()> scanCancel_;  // guarded by cancelMu_

  // Everything below is guarded by mu_.
  Options opts_;
  Package pkg_;
  Session session_;
  std::string view_ = "welcome";
  std::string locale_ = "en";
  std::string returnView_;
  std::string retryView_;
  std::string recoveryView_;  // where "recovery-cancel" goes back to
  std::vector<qm::Target> targets_;
  qm::Target target_;
  bool checked_ = false;
  bool fresh_ = false;
  bool resumed_ = false;
  std::string ejected_;
  bool mismatch_ = false;
  std::string expected_;
  std::string observed_;
  std::optional<qm::Error> problem_;
  std::string notice_;
};

}  // namespace qm::wizard
