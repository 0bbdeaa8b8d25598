/*
 * Writes the report's bytes to the one named path through open, fchmod and a write loop, returning
 * the first failure as a Status.
 */
#include "report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm::preview {

Status WriteReportFile(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW makes open fail when the path itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(Error::from_errno(errno, "open", path));
  // An existing file keeps its mode through O_TRUNC; the report is private.
  Status st;
  if (::fchmod(fd, 0600) != 0) st = fail(Error::from_errno(errno, "chmod", path));
  // A short write advances done and loops again, EINTR retries, and a chmod or write error ends
  // the loop; the descriptor is still closed afterwards.
  for (std::size_t done = 0; st && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      st = fail(Error::from_errno(errno, "write", path));
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0 && st && errno != EINTR) st = fail(Error::from_errno(errno, "close", path));
  return st;
}

}  // namespace qm::preview
