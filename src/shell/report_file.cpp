/*
 * Writes a report file with POSIX calls, retrying interrupted and short writes until every byte is
 * down; a failing open, write or close becomes an Error naming the call and the path.
 */
#include "shell/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qm::shell {

Status WriteReportFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error::from_errno(errno, "open", path));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd);
      return fail(Error::from_errno(err, "write", path));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(Error::from_errno(errno, "close", path));
  return {};
}

}  // namespace qm::shell
