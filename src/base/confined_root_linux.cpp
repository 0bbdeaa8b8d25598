// Linux: names are resolved with openat2(RESOLVE_BENEATH), which the kernel
// enforces for every component, symbolic links included. Operations that
// take a name rather than a descriptor (rename, unlink, status) open the
// parent folder that way and act on the last component inside it.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/confined_root.h"
#include "base/file_watch.h"
#include "base/fs_posix.h"

namespace qm {
namespace {

int sysOpenat2(int dirfd, const char* path, int flags, unsigned mode, unsigned long long resolve) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = flags & O_CREAT ? mode : 0;
  how.resolve = resolve;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

constexpr unsigned long long kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

std::string describe(const std::string& root, std::string_view name) { return root + "/" + std::string(name); }

Result<UniqueFd> openBeneath(int root, const std::string& root_path, std::string_view name, int flags, unsigned mode,
                             std::string_view op) {
  const std::string n(name);
  if (n.empty() || n.find('\0') != std::string::npos) {
    return fail(Error::fromErrno(EINVAL, op, describe(root_path, name)));
  }
  UniqueFd fd(sysOpenat2(root, n.c_str(), flags | O_CLOEXEC, mode, kBeneath));
  if (!fd) {
    if (errno == EXDEV) {  // the kernel's answer for a name that would leave the root
      return fail(
          Error::system(EXDEV, std::string(op) + " " + describe(root_path, name) + ": path escapes from its root"));
    }
    return fail(Error::fromErrno(errno, op, describe(root_path, name)));
  }
  return fd;
}

// Opens the folder holding the last component of `name` beneath the root.
Result<std::pair<UniqueFd, std::string>> parentOf(int root, const std::string& root_path, std::string_view name,
                                                  std::string_view op) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const auto slash = name.find_last_of('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : name.substr(0, slash);
  const std::string last(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos) {
    return fail(Error::fromErrno(EINVAL, op, describe(root_path, name)));
  }
  auto parent =
      QM_TRY(openBeneath(root, root_path, dir.empty() ? std::string_view("/") : dir, O_RDONLY | O_DIRECTORY, 0, op));
  return std::pair{std::move(parent), last};
}

bool sameFolder(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string ConfinedRoot::where(std::string_view name) const { return describe(path_, name); }

Result<ConfinedRoot> ConfinedRoot::Open(const std::string& dir, bool follow_final) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_final ? 0 : O_NOFOLLOW)));
  if (!fd) return fail(Error::fromErrno(errno, "open", dir));
  return ConfinedRoot(std::move(fd), dir);
}

Result<FileInfo> ConfinedRoot::Lstat(std::string_view name) const {
  if (name == ".") return StatSelf();
  auto p = QM_TRY(parentOf(dir_.get(), path_, name, "lstat"));
  struct stat st {};
  if (::fstatat(p.first.get(), p.second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::fromErrno(errno, "lstat", describe(path_, name)));
  }
  return FileInfoOf(st);
}

Result<UniqueFile> ConfinedRoot::OpenRead(std::string_view name) const {
  // A name checked as a file may since have become a FIFO, which a plain
  // open would wait on for a writer: the open never waits, and what it
  // opened must be a regular file.
  auto fd = QM_TRY(openBeneath(dir_.get(), path_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, "open"));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::fromErrno(errno, "stat", describe(path_, name)));
  if (!S_ISREG(st.st_mode))
    return fail(Error::system(EINVAL, "open " + describe(path_, name) + ": not a regular file"));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(Error::fromErrno(errno, "fcntl", describe(path_, name)));
  }
  return fd;
}

Result<ReadBackFile> ConfinedRoot::OpenReadBack(std::string_view name) const {
  auto fd = QM_TRY(OpenRead(name));
  const std::string where = describe(path_, name);
  auto dropped = WatchedChange({.kind = FileChange::Kind::read_back, .file = fd.get()}, [&](FileChange&) -> Status {
    // Only clean pages are dropped: whatever is still waiting to be
    // written goes to the card first, so that none of the file stays in
    // memory and every read below comes from the card.
    while (::fdatasync(fd.get()) != 0) {
      if (errno != EINTR) return fail(Error::fromErrno(errno, "sync", where));
    }
    if (const int e = ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED); e != 0) {
      return fail(Error::fromErrno(e, "drop cached pages", where));
    }
    return {};
  });
  if (!dropped) return fail(dropped.error());
  return ReadBackFile(std::move(fd), where);
}

Result<UniqueFile> ConfinedRoot::CreateExclusive(std::string_view name, unsigned mode) const {
  return WatchedChange(
      {.kind = FileChange::Kind::create, .place = {dir_.get(), name}}, [&](FileChange& change) -> Result<UniqueFile> {
        auto fd = openBeneath(dir_.get(), path_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode, "open");
        if (fd) change.file = fd->get();
        return fd;
      });
}

Status ConfinedRoot::Mkdir(std::string_view name, unsigned mode) const {
  auto p = QM_TRY(parentOf(dir_.get(), path_, name, "mkdir"));
  return WatchedChange({.kind = FileChange::Kind::mkdir, .place = {p.first.get(), p.second}},
                       [&](FileChange&) -> Status {
                         if (::mkdirat(p.first.get(), p.second.c_str(), static_cast<mode_t>(mode)) != 0) {
                           return fail(Error::fromErrno(errno, "mkdir", describe(path_, name)));
                         }
                         return {};
                       });
}

Status ConfinedRoot::Rename(std::string_view from, std::string_view to) const {
  auto a = QM_TRY(parentOf(dir_.get(), path_, from, "rename"));
  auto b = QM_TRY(parentOf(dir_.get(), path_, to, "rename"));
  // Opened before the rename, so that the flush below reaches the file that
  // was renamed and never one put under the new name since.
  auto moving =
      QM_TRY(openBeneath(dir_.get(), path_, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, "rename"));
  const FileChange change{
      .kind = FileChange::Kind::rename, .place = {a.first.get(), a.second}, .to = {b.first.get(), b.second}};
  auto renamed = WatchedChange(change, [&](FileChange&) -> Status {
    if (::renameat(a.first.get(), a.second.c_str(), b.first.get(), b.second.c_str()) != 0) {
      return fail(Error::fromErrno(errno, "rename", describe(path_, from) + " " + describe(path_, to)));
    }
    return {};
  });
  if (!renamed) return renamed;
  // The folders first: vfat writes the new entry with size 0 and no
  // cluster, so once they are flushed the old name is gone and the new one
  // is at worst empty. The file's own write-back then gives the new entry
  // its size and first cluster. The other order could leave a flushed new
  // entry beside an old one not yet removed, both on one chain.
  QM_TRY(SyncFile(b.first.get(), describe(path_, to)));
  if (!sameFolder(a.first.get(), b.first.get())) QM_TRY(SyncFile(a.first.get(), describe(path_, from)));
  return SyncFile(moving.get(), describe(path_, to));
}

Status ConfinedRoot::Remove(std::string_view name) const {
  auto p = QM_TRY(parentOf(dir_.get(), path_, name, "remove"));
  return WatchedChange({.kind = FileChange::Kind::remove, .place = {p.first.get(), p.second}},
                       [&](FileChange&) -> Status {
                         if (::unlinkat(p.first.get(), p.second.c_str(), 0) != 0) {
                           return fail(Error::fromErrno(errno, "remove", describe(path_, name)));
                         }
                         return {};
                       });
}

Result<std::vector<std::string>> ConfinedRoot::List(std::string_view name) const {
  auto fd = QM_TRY(openBeneath(dir_.get(), path_, name, O_RDONLY | O_DIRECTORY, 0, "open"));
  return ReadDirNames(std::move(fd), describe(path_, name));
}

Status ConfinedRoot::Sync() const { return SyncFile(dir_.get(), path_); }

Result<FileInfo> ConfinedRoot::StatSelf() const {
  auto fd = QM_TRY(openBeneath(dir_.get(), path_, ".", O_RDONLY | O_DIRECTORY, 0, "open"));
  return StatFile(fd.get(), path_);
}

}  // namespace qm
