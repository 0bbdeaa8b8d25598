// Cards on Windows are seen coming and going by the drive letters in use.
#include <atomic>

#include "base/win32.h"
#include "platform/volume_watch.h"

namespace qm::platform {

struct VolumeWatch::Impl {
  std::atomic<DWORD> letters{::GetLogicalDrives()};
  std::atomic<std::uint64_t> changes{0};
};

VolumeWatch::VolumeWatch() : impl_(std::make_unique<Impl>()) {}
VolumeWatch::~VolumeWatch() = default;

std::uint64_t VolumeWatch::Changes() const {
  const DWORD now = ::GetLogicalDrives();
  if (impl_->letters.exchange(now) != now) impl_->changes.fetch_add(1);
  return impl_->changes.load();
}

}  // namespace qm::platform
