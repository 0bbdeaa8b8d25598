#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/session_lock.h"

namespace qm::platform {

Status SessionLock::Release() {
  if (handle_ == kNone) return {};
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::fromErrno(errno, "close", "session lock"));
  return {};
}

Result<SessionLock> Lock(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(Error::fromErrno(EINVAL, "open", path));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error::fromErrno(errno, "open", path));
  SessionLock lock(fd);  // closes the file on the way out below
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return fail(Error::fromErrno(errno, "lock", path));
  }
  return lock;
}

// Only flock answers EWOULDBLOCK here; the open never does.
bool HeldElsewhere(const Error& lock_error) {
  return lock_error.kind() == Error::Kind::system && lock_error.sysCode() == EWOULDBLOCK;
}

}  // namespace qm::platform
