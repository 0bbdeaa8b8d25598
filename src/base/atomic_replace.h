// Replacing a file by another in one step, so that a reader sees the old or
// the whole new file at every moment, also after a power cut: rename(), then
// a flush of the folder on POSIX systems; MoveFileExW with write-through on
// Windows (atomic_replace_*.cpp).
#pragma once

#include <string>

#include "base/error.h"

namespace qm {

// Replaces `to` by `from`; returns once the change is on disk.
Status ReplaceFileAtomically(const std::string& from, const std::string& to);

}  // namespace qm
