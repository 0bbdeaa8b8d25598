#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/session_lock.h"

namespace qm::platform {

Result<SessionLock> Lock(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(Error::fromErrno(EINVAL, "open", path));
  UniqueFile file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!file) return fail(Error::fromErrno(errno, "open", path));
  SessionLock lock(std::move(file));  // closes the file on the way out below
  while (::flock(lock.file_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return fail(Error::fromErrno(errno, "lock", path));
  }
  return lock;
}

// Only flock answers EWOULDBLOCK here; the open never does.
bool HeldElsewhere(const Error& lock_error) {
  return lock_error.kind() == Error::Kind::system && lock_error.sysCode() == EWOULDBLOCK;
}

}  // namespace qm::platform
