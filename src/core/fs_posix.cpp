/*
 * Wraps the POSIX calls needed for durable file work: descriptor ownership, writes and syncs that
 * retry on EINTR, recursive folder creation, bounded reads and folder listing. Each failure
 * becomes an Error built from errno, the call's name and the caller's path or label.
 */
#include "core/fs_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::close(std::string_view what) {
  // Releasing first keeps the destructor from closing the descriptor again. An interrupted close
  // counts as success and is not retried.
  const int fd = release();
  if (fd < 0) return {};
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno, "close", what));
  return {};
}

Status WriteAll(int fd, std::string_view data, std::string_view what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "write", what));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status SyncFd(int fd, std::string_view what) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(Error::from_errno(errno, "sync", what));
  }
  return {};
}

Status SyncDir(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(Error::from_errno(errno, "open", dir));
  if (auto st = SyncFd(fd.get(), dir); !st) return st;
  return fd.close(dir);
}

Status MakeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(Error::from_errno(ENOTDIR, "mkdir", dir));
  }
  const std::string parent = DirName(dir);
  // DirName returns its input only for "/" and ".", which ends the recursion. EEXIST below is
  // accepted because the folder may appear between the stat and the mkdir.
  if (parent != dir) {
    if (auto s = MakeDirs(parent, mode); !s) return s;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return fail(Error::from_errno(errno, "mkdir", dir));
  }
  return {};
}

Result<std::string> ReadFileLimited(const std::string& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(Error::from_errno(errno, "open", path));
  std::string data;
  char buf[65536];
  // Stops once more than `limit` bytes are held. A result longer than `limit`, by up to one
  // buffer, therefore tells the caller the file is too large.
  while (data.size() <= limit) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "read", path));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

std::string DirName(const std::string& path) {
  // Ignores trailing slashes and drops the slashes before the last name: "a/b/" gives "a", "/a"
  // gives "/", and both "a" and "" give ".".
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  auto slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return ".";
  auto keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

Result<std::vector<std::string>> ReadDirNames(UniqueFd fd, std::string_view what) {
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return fail(Error::from_errno(errno, "readdir", what));
  fd.release();  // now owned by `dir`
  std::vector<std::string> names;
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // read once after the loop.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return fail(Error::from_errno(err, "readdir", what));
  return names;
}

}  // namespace qm
