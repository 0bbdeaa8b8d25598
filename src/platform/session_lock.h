// The session lock: one updater at a time works on a journal. The lock is
// an open handle of the lock file (never written, read, truncated or
// removed; created empty the first time), so it ends when the holder lets
// go or its process ends for any reason: no stale lock survives a crash.
//
// Linux: open + flock(LOCK_EX|LOCK_NB). Windows: CreateFileW with share
// mode 0, so every other open of the file fails while it is held.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace qm::platform {

class SessionLock {
 public:
  SessionLock(SessionLock&& o) noexcept : handle_(o.handle_) { o.handle_ = kNone; }
  SessionLock& operator=(SessionLock&& o) noexcept {
    if (this != &o) {
      (void)Release();
      handle_ = o.handle_;
      o.handle_ = kNone;
    }
    return *this;
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock() { (void)Release(); }

  // Closes the lock file and returns the close's error; a second call does
  // nothing.
  Status Release();
  bool held() const { return handle_ != kNone; }

 private:
  friend Result<SessionLock> Lock(const std::string& path);
  static constexpr std::intptr_t kNone = -1;
  explicit SessionLock(std::intptr_t h) : handle_(h) {}
  std::intptr_t handle_ = kNone;  // a descriptor, or a Windows HANDLE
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
