// Replacing a file by another in one step, so that a reader sees the old or
// the whole new file at every moment, also after a power cut: rename(), then
// a flush of the folder on POSIX systems; MoveFileExW with write-through on
// Windows (atomic_replace_*.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

// A new file, permission 0600, named `stem` + a random number below `range`
// + ".tmp": the file that will replace another, written beside it. Names
// already taken are passed over, at most `attempts` times.
Result<std::pair<UniqueFile, std::string>> CreateTempFile(std::string_view stem, std::uint64_t range, int attempts);

// Replaces `to` by `from`; returns once the change is on disk.
Status ReplaceFileAtomically(const std::string& from, const std::string& to);

// Writes `bytes` as the file at `path` in one step: into `temp` (a file
// from CreateTempFile beside `path`), made 0600, flushed and closed, which
// then replaces `path`. A failure leaves the old file as it was, and the
// temporary file goes on every way out but the replace.
Status WriteFileAtomically(std::pair<UniqueFile, std::string> temp, const std::string& path, std::string_view bytes);

}  // namespace qm
