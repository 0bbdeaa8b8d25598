/*
 * Implements the file layer with POSIX calls on descriptors. Each call here that makes, writes,
 * flushes, re-modes or removes a file or folder runs inside WatchedChange, so an installed watcher
 * may refuse it first and hears of it after success; status queries, reads and listings pass no
 * watcher. Interrupted reads, writes and syncs are retried. Errors carry the errno with an
 * operation name and the caller's path or label. Listings open the folder and hand the descriptor
 * to ReadDirNames, which takes it over.
 */
#include "base/fs_posix.h"
#include "base/file_watch.h"
#include "base/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm {
// Anything not regular, folder or link (device, FIFO, socket) becomes other; from lstat, a link's
// own size and identity are given.
FileInfo FileInfoOf(const struct stat& st) {
  FileInfo info;
  info.type = S_ISREG(st.st_mode)   ? FileInfo::Type::regular
              : S_ISDIR(st.st_mode) ? FileInfo::Type::directory
              : S_ISLNK(st.st_mode) ? FileInfo::Type::link
                                    : FileInfo::Type::other;
  info.size = static_cast<std::int64_t>(st.st_size);
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.id = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

// The plain close for owners that cannot report; its result is dropped.
void FileHandleTraits::close(NativeFile fd) { ::close(fd); }

// After EINTR the descriptor is gone on Linux: closing again could close
// another thread's new file.
Status FileHandleTraits::close(NativeFile fd, std::string_view what) {
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::fromErrno(errno, "close", what));
  return {};
}

Result<std::size_t> ReadSome(NativeFile fd, std::span<std::uint8_t> out, std::string_view what) {
  for (;;) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    // Zero is passed on as the end of the file; a short count is returned as it is, not filled up.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(Error::fromErrno(errno, "read", what));
  }
}

namespace {

Status writeAll(int fd, std::string_view data, std::string_view what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::fromErrno(errno, "write", what));
    }
    // A short write leaves the rest in `data` for the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status WriteAll(NativeFile fd, std::string_view data, std::string_view what) {
  // The watcher sees all of `data` as one change, not each partial write.
  return WatchedChange({.kind = FileChange::Kind::write, .file = fd, .data = data},
                       [&](FileChange&) { return writeAll(fd, data, what); });
}

Status SyncFile(NativeFile fd, std::string_view what) {
  return WatchedChange({.kind = FileChange::Kind::sync, .file = fd}, [&](FileChange&) -> Status {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) return fail(Error::fromErrno(errno, "sync", what));
    }
    return {};
  });
}

Status SetMode(NativeFile fd, unsigned mode, std::string_view what) {
  return WatchedChange({.kind = FileChange::Kind::mode, .file = fd}, [&](FileChange&) -> Status {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(Error::fromErrno(errno, "chmod", what));
    return {};
  });
}

Result<FileInfo> StatFile(NativeFile fd, std::string_view what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Error::fromErrno(errno, "stat", what));
  return FileInfoOf(st);
}

Result<FileInfo> StatPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(Error::fromErrno(errno, "stat", path));
  return FileInfoOf(st);
}

Result<FileInfo> LstatPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(Error::fromErrno(errno, "lstat", path));
  return FileInfoOf(st);
}

Result<UniqueFile> CreateNewFile(const std::string& path, unsigned mode) {
  return WatchedChange(
      {.kind = FileChange::Kind::create, .place = {kNoFile, path}}, [&](FileChange& change) -> Result<UniqueFile> {
        UniqueFile fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
        if (!fd) return fail(Error::fromErrno(errno, "open", path));
        change.file = fd.get();
        return fd;
      });
}

Status RemovePath(const std::string& path) {
  return WatchedChange({.kind = FileChange::Kind::remove, .place = {kNoFile, path}}, [&](FileChange&) -> Status {
    if (::unlink(path.c_str()) != 0) return fail(Error::fromErrno(errno, "remove", path));
    return {};
  });
}

// Opens the folder only to flush it; the flush goes through SyncFile and so reaches the watcher,
// and a failing close is reported too.
Status SyncDir(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(Error::fromErrno(errno, "open", dir));
  QM_TRY(SyncFile(fd.get(), dir));
  return fd.close(dir);
}

Status MakeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  // stat follows links, so a link to a folder counts as present; anything else already at `dir`
  // fails as ENOTDIR.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(Error::fromErrno(ENOTDIR, "mkdir", dir));
  }
  const std::string parent = DirName(dir);
  // Parents are made first, and the recursion ends where DirName gives back its input; each
  // missing level is its own mkdir change for the watcher.
  if (parent != dir) {
    QM_TRY(MakeDirs(parent, mode));
  }
  return WatchedChange({.kind = FileChange::Kind::mkdir, .place = {kNoFile, dir}}, [&](FileChange&) -> Status {
    // EEXIST counts as success: the folder may have been made by someone else between the stat and
    // the mkdir.
    if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return fail(Error::fromErrno(errno, "mkdir", dir));
    }
    return {};
  });
}

namespace {

// Both refusals keep a system code (EISDIR, EINVAL) so callers can still test it, with the texts
// fs.h promises.
Status regularOrRefused(const struct stat& st, const std::string& path) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return fail(Error::system(EISDIR, OpText("open", path, "is a folder, not a file")));
  return fail(Error::system(EINVAL, OpText("open", path, "not a regular file")));
}

}  // namespace

Result<UniqueFile> OpenRegularFile(const std::string& path) {
  // The kind is checked before the open, so that no device is opened at
  // all, and again on the open file, which may have been swapped meanwhile;
  // O_NONBLOCK keeps that open from waiting on a FIFO.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(Error::fromErrno(errno, "open", path));
  QM_TRY(regularOrRefused(st, path));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return fail(Error::fromErrno(errno, "open", path));
  if (::fstat(fd.get(), &st) != 0) return fail(Error::fromErrno(errno, "stat", path));
  QM_TRY(regularOrRefused(st, path));
  // The file is known to be regular now, so blocking mode is restored for later reads.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(Error::fromErrno(errno, "fcntl", path));
  }
  return fd;
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(Error::fromErrno(errno, "open", path));
  return ReadDirNames(std::move(fd), path);
}

Result<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // The buffer is PATH_MAX bytes, the most realpath writes.
  if (::realpath(path.c_str(), resolved) == nullptr) return fail(Error::fromErrno(errno, "realpath", path));
  return std::string(resolved);
}

Result<std::vector<std::string>> ReadDirNames(UniqueFd fd, std::string_view what) {
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return fail(Error::fromErrno(errno, "readdir", what));
  // Had fdopendir failed, `fd` would still own the descriptor and close it; after success it is
  // released so that only closedir closes it.
  fd.release();  // now owned by `dir`
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only a cleared errno tells them apart, so
  // it is reset before each call.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return fail(Error::fromErrno(err, "readdir", what));
  return names;
}

}  // namespace qm
