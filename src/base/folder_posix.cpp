// The folder handle through POSIX descriptors: openat relative to the open
// folder with O_NOFOLLOW, readdir for the listing.
#include "base/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qm {

// The listing stream owns the descriptor; openat works on its dirfd.
struct Folder::Handle {
  DIR* dir;

  explicit Handle(DIR* d) : dir(d) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { ::closedir(dir); }
  int fd() const { return ::dirfd(dir); }
};

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Takes `fd` (or -1 with errno set by the open) over as a folder handle.
Result<std::unique_ptr<Folder::Handle>> adopt(int fd, std::string_view where) {
  if (fd < 0) return fail(Error::fromErrno(errno, "open", where));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return fail(Error::fromErrno(err, "fdopendir", where));
  }
  return std::make_unique<Folder::Handle>(d);
}

// `name` relative to `dirfd` (AT_FDCWD: the working folder).
Result<RegularFile> openRegularAt(int dirfd, const char* name, std::string_view where) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused as
  // not a regular file. O_NOFOLLOW refuses a symbolic link.
  UniqueFile f(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!f) {
    const int err = errno;
    struct stat st {};
    if (err == ELOOP && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return fail(Error::plain("not a regular file"));
    }
    return fail(Error::fromErrno(err, "open", where));
  }
  struct stat st {};
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(Error::plain("not a regular file"));
  return RegularFile{std::move(f), static_cast<std::int64_t>(st.st_size)};
}

}  // namespace

Folder::Folder(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

Result<Folder> Folder::Open(const std::string& path) {
  auto h = QM_TRY(adopt(::open(path.c_str(), kFolderFlags), path));
  return Folder(std::move(h));
}

Result<std::optional<Folder>> Folder::openFolder(const std::string& name, std::string_view where) const {
  if (name.find('\0') != std::string::npos) return fail(Error::fromErrno(EINVAL, "open", where));
  auto h = QM_TRY(adopt(::openat(h_->fd(), name.c_str(), kFolderFlags), where));
  return Folder(std::move(h));
}

Result<RegularFile> Folder::openFile(const std::string& name, std::string_view where) const {
  if (name.find('\0') != std::string::npos) return fail(Error::fromErrno(EINVAL, "open", where));
  return openRegularAt(h_->fd(), name.c_str(), where);
}

Result<std::vector<FolderEntry>> Folder::list(std::string_view where) const {
  std::vector<FolderEntry> out;
  for (;;) {
    errno = 0;
    const dirent* de = ::readdir(h_->dir);
    if (de == nullptr) {
      if (errno != 0) return fail(Error::fromErrno(errno, "readdirent", where));
      break;
    }
    const std::string_view name(de->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {  // the file system does not say: look it up
      struct stat st {};
      if (::fstatat(h_->fd(), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        std::string child(where);
        child += '/';
        child += name;
        return fail(Error::fromErrno(errno, "lstat", child));
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    out.push_back(FolderEntry{std::string(name),
                              type == DT_DIR   ? FolderEntry::Kind::folder
                              : type == DT_LNK ? FolderEntry::Kind::link
                                               : FolderEntry::Kind::other,
                              std::nullopt});
  }
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::int64_t> Folder::modified(const std::string& name, std::string_view where) const {
  if (name.find('\0') != std::string::npos) return fail(Error::fromErrno(EINVAL, "lstat", where));
  struct stat st {};
  if (::fstatat(h_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(Error::fromErrno(errno, "lstat", where));
  // Wrapping arithmetic: times beyond the 64-bit nanosecond range are not
  // meaningful, but must not be undefined behaviour.
  const auto ns =
      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return static_cast<std::int64_t>(ns);
}

Result<RegularFile> OpenRegularFileNoFollow(const std::string& path) {
  // A name with a NUL byte in it cannot be opened; refuse it rather than open a shorter name.
  if (path.find('\0') != std::string::npos) return fail(Error::fromErrno(EINVAL, "open", path));
  return openRegularAt(AT_FDCWD, path.c_str(), path);
}

}  // namespace qm
