// UDisks2's objects as its ObjectManager lists them (GetManagedObjects),
// read into the few facts a card release needs. Kept apart from the bus so
// that it works on any reply, including ones of the wrong shape.
// Linux only.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qm::platform {

// An object with a file system on a block device.
struct UdisksVolume {
  std::string object;               // its object path
  std::string device;               // Block.Device, such as /dev/sdb1
  std::string uuid;                 // Block.IdUUID: the file system's UUID
  std::optional<std::string> part;  // Partition.UUID, when it is a partition
  std::string drive;                // Block.Drive, "/" when none
  std::vector<std::string> mounts;  // Filesystem.MountPoints
};

struct UdisksDrive {
  std::string object;
  bool can_power_off = false;  // Drive.CanPowerOff
};

struct UdisksObjects {
  std::vector<UdisksVolume> volumes;
  std::vector<UdisksDrive> drives;

  // The volume mounted at `path` (compared byte for byte), if any.
  const UdisksVolume* MountedAt(const std::string& path) const;
  const UdisksVolume* Volume(const std::string& object) const;
  const UdisksDrive* Drive(const std::string& object) const;
};

// `reply` is GetManagedObjects' reply, of type (a{oa{sa{sv}}}). A property
// that is missing or of another type than UDisks2 documents is a plain error
// naming the reply, the object and the property.
Result<UdisksObjects> ReadUdisksObjects(GVariant* reply);

}  // namespace qm::platform
