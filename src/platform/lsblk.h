// Reading the block device tree that `lsblk --json` prints. Kept apart from
// running the command, so it works on captured output.
//
// A volume is a mounted partition (or a mounted file system on a whole disk
// without a partition table) of a disk on the USB bus. A disk that holds
// any of the system's own mounts ("/", "/boot", "/usr" and below) is left
// out with everything on it, whatever its bus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/records.h"

namespace qm::platform {

// The arguments after "lsblk": sizes in bytes, the columns read below.
std::vector<std::string> LsblkArgs();

// The volumes in the order lsblk printed them. `Available` and `Unit` are
// left at zero: they come from the mounted file system, not from lsblk.
// `ID` is the disk's serial (else its WWN), the partition's UUID and the
// file system's UUID joined by ":", or empty when all three are unknown.
// Output that is not the expected JSON shape is a plain error.
Result<std::vector<Target>> ParseLsblk(std::string_view json);

}  // namespace qm::platform
