// Internal to photo identification on Windows: the file reader that the
// folder walk shares, working on a file already open.
#pragma once

#include <string>

#include "base/error.h"
#include "core/records.h"
#include "base/win32.h"

namespace qm::photo_scan {

// ReadPhoto of the open file `h`, whose name-reported attributes are
// `name_attributes` (0 when unknown); `path` names the file in the record.
Result<Photo> readOpenPhoto(HANDLE h, DWORD name_attributes, std::string path);

}  // namespace qm::photo_scan
