// The computer's removable card volumes. Every call asks the system afresh
// and keeps nothing: on Linux `lsblk` lists the mounted partitions of USB
// disks; on Windows one hidden PowerShell run lists the lettered volumes of
// USB disks that are neither the boot nor the system disk. The free space
// is then asked of each mounted volume directly; a volume that does not
// answer is left out.
//
// Cards are never released by the updater itself: the user does it with the
// system's safe removal, so ManualEjectOnly() is true and Eject() only tells
// whether the same card is still mounted.
#pragma once

#include <string>
#include <vector>

#include "core/storage.h"

namespace qm::platform {

class RemovableStorage final : public qm::Storage, public qm::ManualEjector {
 public:
  RemovableStorage() = default;
  // Linux only: the lsblk to run instead of the system's (tests run a
  // stand-in that prints captured output). Windows always runs the
  // PowerShell under %SystemRoot%.
  explicit RemovableStorage(std::string lister) : lister_(std::move(lister)) {}

  // "manual_eject" while the same card (same ID) is mounted at t.Path,
  // "target" otherwise; never releases anything.
  Status Eject(const Context& ctx, const Target& t) override;
  // The listed volume at `path` (on Windows compared ignoring case);
  // "target" when none is. An enumeration error is returned unchanged.
  Result<Target> Inspect(const Context& ctx, const std::string& path) override;
  Result<std::vector<Target>> List(const Context& ctx) override;
  bool ManualEjectOnly() const override { return true; }

 private:
  std::string lister_;  // empty: the system's own
};

}  // namespace qm::platform
