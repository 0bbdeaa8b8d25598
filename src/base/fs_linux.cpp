// The file layer's calls that only Linux has.
#include <fcntl.h>

#include <cerrno>

#include "base/file_watch.h"
#include "base/fs.h"

namespace qm {

Status ReserveSpace(NativeFile fd, std::int64_t size, std::string_view what) {
  // Nothing to reserve for a zero or negative size, and the watcher is not told.
  if (size <= 0) return {};
  return WatchedChange({.kind = FileChange::Kind::reserve, .file = fd, .size = size}, [&](FileChange&) -> Status {
    int e = 0;
    while ((e = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size))) != 0 && errno == EINTR) {
    }
    // A file system without fallocate (EOPNOTSUPP, ENOSYS) is left as it is; this counts as
    // success, so the watcher's After still hears of it.
    if (e == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return fail(Error::fromErrno(errno, "reserve", what));
  });
}

}  // namespace qm
