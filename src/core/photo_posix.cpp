// Reading one photo file through POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/photo.h"
#include "core/photo_posix.h"
#include "core/photo_scan.h"

namespace qm {

namespace photo_scan {

Result<Photo> readPhotoAt(int dirfd, const char* name, std::string path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused as
  // not a regular file. O_NOFOLLOW refuses a symbolic link.
  const int fd = ::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (err == ELOOP && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return fail_fault(FaultCode::photo, "not a regular file");
    }
    return fail(Error::fault(FaultCode::photo, Error::from_errno(err, "open", path).text()));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail_fault(FaultCode::photo, "not a regular file");
  FileReader file(fd, path);
  LimitedReader limited(file, kPhotoReadLimit);
  auto p = ParseEXIF(limited);
  if (!p) return p;
  p->Path = std::move(path);
  p->Size = static_cast<std::int64_t>(st.st_size);
  return p;
}

}  // namespace photo_scan

Result<Photo> ReadPhoto(const std::string& path) {
  // A name with a NUL byte in it cannot be opened; refuse it rather than open a shorter name.
  if (path.find('\0') != std::string::npos) {
    return fail(Error::fault(FaultCode::photo, Error::from_errno(EINVAL, "open", path).text()));
  }
  return photo_scan::readPhotoAt(AT_FDCWD, path.c_str(), path);
}

}  // namespace qm
