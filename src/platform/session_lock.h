// The session lock: one updater at a time works on a journal. The lock is
// an open handle of the lock file (never written, read, truncated or
// removed; created empty the first time), so it ends when the holder lets
// go or its process ends for any reason: no stale lock survives a crash.
//
// Linux: open + flock(LOCK_EX|LOCK_NB). Windows: CreateFileW with share
// mode 0, so every other open of the file fails while it is held.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "base/fs.h"

namespace qm::platform {

class SessionLock {
 public:
  // Closes the lock file and returns the close's error; a second call does
  // nothing.
  Status Release() { return file_.close("session lock"); }
  bool held() const { return static_cast<bool>(file_); }

 private:
  friend Result<SessionLock> Lock(const std::string& path);
  explicit SessionLock(UniqueFile file) : file_(std::move(file)) {}
  UniqueFile file_;
};

// Takes the lock. The lock file is never reached through a link: a final
// symbolic link (on Windows any reparse point) is refused, so that whoever
// can write the folder cannot have the file made or held elsewhere. A lock
// held elsewhere, a missing folder, no access or an invalid path (one
// holding a NUL) is the system's error, unchanged.
Result<SessionLock> Lock(const std::string& path);

// True when Lock failed because another holder has the lock, as opposed to
// a lock file that could not be opened at all (a read-only folder, no
// access, a link).
bool HeldElsewhere(const Error& lock_error);

}  // namespace qm::platform
