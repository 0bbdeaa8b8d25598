// The walk over a card's DCIM folder through POSIX descriptors: each folder
// is opened relative to its parent without following links, listed whole,
// and its entries visited in byte order of their names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/photo.h"
#include "core/photo_posix.h"
#include "core/photo_scan.h"

namespace qm {
namespace {

// Owns an open folder; `fd` stays valid for openat while it lives.
class Dir {
 public:
  explicit Dir(DIR* d) : d_(d) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (d_ != nullptr) ::closedir(d_);
  }
  DIR* get() const { return d_; }
  int fd() const { return ::dirfd(d_); }

 private:
  DIR* d_;
};

struct Entry {
  std::string name;
  enum Kind { folder, link, other } kind;
};

// Lexical join as a path cleaner would: redundant separators, "." and
// resolvable ".." elements removed.
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::string out = rooted ? "/" : "";
  const std::size_t floor0 = out.size();
  std::size_t dotdot = floor0;  // out[..dotdot] cannot be backed over
  std::size_t r = 0;
  const std::size_t n = path.size();
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != floor0) out += '/';
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  return out.empty() ? "." : out;
}

class Walker {
 public:
  Walker(const Context& ctx, const std::function<void(const Photo&)>& afterRead)
      : ctx_(ctx), afterRead_(afterRead) {}

  // Visits the DCIM folder itself, then everything below it.
  std::optional<Error> run(const std::string& dcim) {
    if (auto e = ctx_.err()) return e;
    if (auto e = count()) return e;
    const int fd = ::open(dcim.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return readError(Error::from_errno(errno, "open", dcim));
    return walk(fd, dcim, 0);
  }

  // The photos found and, at the same index, their modification times.
  std::vector<Photo> photos;
  std::vector<std::int64_t> mtimes;

 private:
  std::optional<Error> count() {
    if (++count_ > kMaxScanEntries) {
      return Error::fault(FaultCode::scan_limit, "too many files; choose a photo");
    }
    return std::nullopt;
  }

  // A folder that cannot be read is reported on a second visit of the
  // folder, which checks cancellation first like every visit.
  std::optional<Error> readError(Error e) {
    if (auto c = ctx_.err()) return c;
    return e;
  }

  // `fd` is an open folder at `level` below DCIM (DCIM is 0); takes it over.
  std::optional<Error> walk(int fd, const std::string& path, std::size_t level) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      const int err = errno;
      ::close(fd);
      return readError(Error::from_errno(err, "fdopendir", path));
    }
    Dir dir(d);
    std::vector<Entry> entries;
    if (auto e = list(dir, path, entries)) return readError(*e);

    for (const Entry& entry : entries) {
      if (auto e = ctx_.err()) return e;
      if (entry.kind == Entry::link) continue;
      if (auto e = count()) return e;
      std::string child = path;
      child += '/';
      child += entry.name;
      if (entry.kind == Entry::folder) {
        // A folder at level L has L parts in its path relative to DCIM.
        if (level + 1 > kMaxScanDepth) continue;
        const int cfd = ::openat(dir.fd(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (cfd < 0) return readError(Error::from_errno(errno, "open", child));
        if (auto e = walk(cfd, child, level + 1)) return e;
        continue;
      }
      if (!photo_scan::photoExtension(child)) continue;
      auto photo = photo_scan::readPhotoAt(dir.fd(), entry.name.c_str(), std::move(child));
      if (!photo) continue;  // unreadable photos are simply absent
      if (afterRead_) afterRead_(*photo);
      struct stat st {};
      if (::fstatat(dir.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::from_errno(errno, "lstat", photo->Path);
      }
      // Wrapping arithmetic: times beyond the 64-bit nanosecond range are
      // not meaningful, but must not be undefined behaviour.
      const auto ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
      photos.push_back(std::move(*photo));
      mtimes.push_back(static_cast<std::int64_t>(ns));
    }
    return std::nullopt;
  }

  // All entries of `dir` in byte order of their names. An entry whose type
  // the listing does not give is looked up; one that vanished meanwhile is
  // left out.
  static std::optional<Error> list(const Dir& dir, const std::string& path, std::vector<Entry>& out) {
    for (;;) {
      errno = 0;
      const dirent* de = ::readdir(dir.get());
      if (de == nullptr) {
        if (errno != 0) return Error::from_errno(errno, "readdirent", path);
        break;
      }
      const std::string_view name(de->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = de->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir.fd(), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          return Error::from_errno(errno, "lstat", path + "/" + de->d_name);
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      out.push_back(Entry{std::string(name), type == DT_DIR   ? Entry::folder
                                             : type == DT_LNK ? Entry::link
                                                              : Entry::other});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return std::nullopt;
  }

  const Context& ctx_;
  const std::function<void(const Photo&)>& afterRead_;
  std::size_t count_ = 0;
};

}  // namespace

ScanResult photo_scan::scan(const Context& ctx, std::string_view root,
                            const std::function<void(const Photo&)>& afterRead) {
  const std::string dcim = root.empty() ? std::string("DCIM") : cleanPath(std::string(root) + "/DCIM");
  struct stat st {};
  if (root.find('\0') != std::string_view::npos || ::lstat(dcim.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ScanResult{{}, Error::fault(FaultCode::photo, "DCIM unavailable")};
  }
  Walker walker(ctx, afterRead);
  std::optional<Error> err = walker.run(dcim);
  photo_scan::sortNewestFirst(walker.photos, walker.mtimes);
  return ScanResult{std::move(walker.photos), std::move(err)};
}

ScanResult ScanPhotos(const Context& ctx, std::string_view root) { return photo_scan::scan(ctx, root, {}); }

}  // namespace qm
