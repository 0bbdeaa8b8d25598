// Internal to photo identification on POSIX systems: the file reader that
// the folder walk shares, working relative to an open folder.
#pragma once

#include <string>

#include "base/error.h"
#include "core/records.h"

namespace qm::photo_scan {

// ReadPhoto of `name` relative to the open folder `dirfd` (AT_FDCWD for the
// working folder); `path` names the file in the record and in error texts.
Result<Photo> readPhotoAt(int dirfd, const char* name, std::string path);

}  // namespace qm::photo_scan
