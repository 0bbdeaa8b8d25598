// The computer's removable card volumes. Every call asks the system afresh
// and keeps nothing: on Linux `lsblk` lists the mounted partitions of USB
// disks; on Windows one hidden PowerShell run lists the lettered volumes of
// USB disks that are neither the boot nor the system disk. The free space
// is then asked of each mounted volume directly; a volume that does not
// answer is left out.
//
// Eject() first finds the card again under its path and checks that it is
// the same card (same ID); it never touches another. On Linux it then
// releases the card through UDisks2, and ManualEjectOnly() is false while
// UDisks2 answers on the system bus. On Windows the user releases the card
// with the system's safe removal: ManualEjectOnly() is true and Eject()
// only tells whether the same card is still mounted.
//
// CardChanges() counts the cards' comings and goings (VolumeWatch).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/storage.h"
#include "platform/volume_watch.h"

namespace qm::platform {

class RemovableStorage final : public qm::Storage, public qm::ManualEjector, public qm::Repairer, public qm::CardWatch {
 public:
  RemovableStorage() = default;
  // Linux only: the lsblk to run instead of the system's (tests run a
  // stand-in that prints captured output). Windows always runs the
  // PowerShell under %SystemRoot%.
  explicit RemovableStorage(std::string lister) : lister_(std::move(lister)) {}

  // "target: card changed before eject" unless the same card (same ID) is
  // mounted at t.Path. Linux: releases it through UDisks2, within a limit
  // of its own; "manual_eject" where UDisks2 is absent or not allowed to.
  // Windows: "manual_eject", nothing is released.
  Status Eject(const Context& ctx, const Target& t) override;
  // The listed volume at `path` (on Windows compared ignoring case);
  // "target" when none is. An enumeration error is returned unchanged.
  // List fails with "listing" when the lister could not run, failed, took
  // longer than its limit or printed what cannot be read: the system could
  // not say which cards there are, which is not a changed card.
  Result<Target> Inspect(const Context& ctx, const std::string& path) override;
  Result<std::vector<Target>> List(const Context& ctx) override;
  bool ManualEjectOnly() const override;
  // Linux: UDisks2's check and repair of the card's file system (UdisksRepair).
  // Windows: not offered ("manual_eject"); the owner runs the system's own.
  Status Repair(const Context& ctx, const Target& t) override;
  std::uint64_t CardChanges() const override { return watch_->Changes(); }

 private:
  // The card now mounted at t.Path when it is `t`, else "target".
  Result<Target> sameCard(const Context& ctx, const Target& t);
  // The lister's output, or "listing" with what went wrong as its detail.
  Result<std::string> runLister(const Context& ctx, const std::string& exe, const std::vector<std::string>& args);

  std::string lister_;  // empty: the system's own
  std::unique_ptr<VolumeWatch> watch_ = std::make_unique<VolumeWatch>();
};

}  // namespace qm::platform
