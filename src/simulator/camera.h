// The simulated camera of the demo mode: its card is a folder below the
// user's temporary folder, marked as ours by an ownership file, and its
// connection state is a flag. It serves the same Storage interface as real
// cards, plus the user's physical acts as calls.
//
// Every operation that touches the card first proves that the folder is
// still the one opened at creation and that the marker is intact, and works
// through a confined root of its own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/confined_root.h"
#include "core/firmware.h"
#include "core/simulated.h"
#include "core/storage.h"

namespace qm::simulator {

inline constexpr std::string_view kMarkerName = ".quellmark-simulated-camera";
inline constexpr std::string_view kMarkerText = "Quellmark simulated camera v1\n";
inline constexpr std::string_view kFirstPhoto = "DCIM/DEMO_0001.JPG";
// A new simulated camera runs the oldest release: every pass is ahead of it.
inline constexpr std::string_view kDefaultRelease = kReleaseOrder.front();

std::string DefaultRoot();
// Decides whether `path` may hold a simulator folder; returns the form used.
Result<std::string> temporaryPath(const std::string& path);

class Camera final : public Storage, public Simulated, public CardWatch {
 public:
  // `versions`: the first, when given and not empty, is the first photo's release.
  static Result<std::unique_ptr<Camera>> New(const std::string& root, const Package& pkg,
                                             const std::vector<std::string>& versions = {});

  const std::string& Root() const { return root_; }
  const std::string& Journal() const { return journal_; }

  Result<std::vector<Target>> List(const Context& ctx) override;
  Result<Target> Inspect(const Context& ctx, const std::string& path) override;
  Status Eject(const Context& ctx, const Target& t) override;

  Status Connect() override;
  // Counts the camera's plugging in and out, as a real card's would be seen.
  std::uint64_t CardChanges() const override { return changes_.load(); }
  void Restore(const Session& s) override;
  Status Reset() override;
  Status SimulateInstall(int pass) override;
  Result<std::string> TakePhoto(const std::string& release) override;
  Status AddPhoto(const std::string& release, const std::string& name);
  Status AddForeignPhoto(const std::string& name);

 private:
  Camera(std::string root, std::string journal, FileInfo original, Package pkg)
      : root_(std::move(root)), journal_(std::move(journal)), original_(original), pkg_(std::move(pkg)) {}
  // Run under mu_: the folder is the original one and carries the marker.
  Result<ConfinedRoot> valid() const;
  Target target() const;
  void setConnected(bool connected);  // under mu_
  Status addPhoto(std::string_view make, std::string_view model, std::string_view release, const std::string& name);

  std::mutex mu_;
  const std::string root_;
  const std::string journal_;
  const FileInfo original_;
  bool connected_ = true;  // guarded by mu_
  std::atomic<std::uint64_t> changes_{0};
  const Package pkg_;
};

}  // namespace qm::simulator
