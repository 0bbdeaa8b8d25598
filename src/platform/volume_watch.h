// Notices cards coming and going, so that a card list can follow the
// cable without anyone pressing Refresh. It only counts changes; the
// listing itself stays RemovableStorage::List.
//
// Linux: UDisks2's InterfacesAdded and InterfacesRemoved, and the changes
// of its file systems' properties (a mount), on the system bus, and the
// kernel's mount table, on a thread of its own. Windows: the drive letters
// in use, asked at every call (cheap, unlike a listing through PowerShell).
// Watching begins at the first call of Changes().
#pragma once

#include <cstdint>
#include <memory>

namespace qm::platform {

class VolumeWatch {
 public:
  VolumeWatch();
  ~VolumeWatch();
  VolumeWatch(const VolumeWatch&) = delete;
  VolumeWatch& operator=(const VolumeWatch&) = delete;

  // How many changes were seen since watching began; thread-safe.
  std::uint64_t Changes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::platform
