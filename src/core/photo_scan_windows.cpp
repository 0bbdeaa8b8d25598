// The walk over a card's DCIM folder on Windows: each folder is opened
// relative to its parent's handle without following a reparse point,
// listed whole through its handle, and its entries visited in byte order of
// their UTF-8 names. Modification times come from the listing.
#include <winternl.h>

#include <algorithm>

#include "base/fs_windows.h"
#include "core/photo.h"
#include "core/photo_scan.h"
#include "core/photo_windows.h"

namespace qm {
namespace {

using win::DirEntry;
using win::UniqueHandle;

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Lexical cleaning as the system's path rules would: "/" becomes "\",
// redundant separators, "." and resolvable ".." elements go; a volume name
// ("C:", "\\server\share") stays in front.
std::string cleanPath(std::string_view path) {
  std::size_t vol = 0;
  if (path.size() >= 2 && path[1] == ':') {
    vol = 2;
  } else if (path.size() >= 3 && is_sep(path[0]) && is_sep(path[1]) && !is_sep(path[2])) {
    vol = 2;
    for (int part = 0; part < 2 && vol < path.size(); ++part) {
      if (part == 1) ++vol;
      while (vol < path.size() && !is_sep(path[vol])) ++vol;
    }
  }
  std::string out(path.substr(0, vol));
  std::replace(out.begin(), out.end(), '/', '\\');
  const std::string_view rest = path.substr(vol);
  const bool rooted = !rest.empty() && is_sep(rest[0]);
  if (rooted) out += '\\';
  const std::size_t floor0 = out.size();
  std::size_t dotdot = floor0;  // out[..dotdot] cannot be backed over
  std::size_t r = 0;
  const std::size_t n = rest.size();
  while (r < n) {
    if (is_sep(rest[r])) {
      ++r;
    } else if (rest[r] == '.' && (r + 1 == n || is_sep(rest[r + 1]))) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || is_sep(rest[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() != floor0) out += '\\';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != floor0) out += '\\';
      while (r < n && !is_sep(rest[r])) out += rest[r++];
    }
  }
  return out.size() == vol ? out + "." : out;
}

class Walker {
 public:
  Walker(const Context& ctx, const std::function<void(const Photo&)>& afterRead)
      : ctx_(ctx), afterRead_(afterRead) {}

  // Visits the DCIM folder itself, then everything below it.
  std::optional<Error> run(const std::string& dcim) {
    if (auto e = ctx_.err()) return e;
    if (auto e = count()) return e;
    auto wide = win::Widen(dcim, "open");
    if (!wide) return readError(wide.error());
    UniqueHandle dir(::CreateFileW(wide->c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!dir) return readError(win::SystemError(::GetLastError(), "open", dcim));
    return walk(dir.get(), dcim, 0);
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

  // `dir` is an open folder at `level` below DCIM (DCIM is 0).
  std::optional<Error> walk(HANDLE dir, const std::string& path, std::size_t level) {
    auto listed = win::ReadDirEntries(dir, path);
    if (!listed) return readError(listed.error());
    std::vector<DirEntry>& entries = *listed;
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });

    for (const DirEntry& entry : entries) {
      if (auto e = ctx_.err()) return e;
      if (entry.reparse_point()) continue;  // links, junctions and mount points alike
      if (auto e = count()) return e;
      std::string child = path;
      child += '\\';
      child += entry.name;
      const std::wstring name = win::WidenLossy(entry.name);  // came from the system as UTF-16
      if (entry.directory()) {
        // A folder at level L has L parts in its path relative to DCIM.
        if (level + 1 > kMaxScanDepth) continue;
        auto sub = win::OpenIn(dir, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                               FILE_DIRECTORY_FILE, "open", child);
        if (!sub) return readError(sub.error());
        auto info = win::InfoOf(sub->get(), win::AttributesIn(dir, name), child);
        if (!info) return readError(info.error());
        if (info->link()) continue;  // became a link since the listing
        if (auto e = walk(sub->get(), child, level + 1)) return e;
        continue;
      }
      if (!photo_scan::photoExtension(child)) continue;
      auto file = win::OpenIn(dir, name, FILE_GENERIC_READ, FILE_OPEN, 0, "open", child);
      if (!file) continue;  // unreadable photos are simply absent
      auto photo = photo_scan::readOpenPhoto(file->get(), entry.attributes, std::move(child));
      if (!photo) continue;
      if (afterRead_) afterRead_(*photo);
      photos.push_back(std::move(*photo));
      mtimes.push_back(entry.mtime_ns);
    }
    return std::nullopt;
  }

  const Context& ctx_;
  const std::function<void(const Photo&)>& afterRead_;
  std::size_t count_ = 0;
};

}  // namespace

ScanResult photo_scan::scan(const Context& ctx, std::string_view root,
                            const std::function<void(const Photo&)>& afterRead) {
  const std::string dcim = root.empty() ? std::string("DCIM") : cleanPath(std::string(root) + "\\DCIM");
  const ScanResult unavailable{{}, Error::fault(FaultCode::photo, "DCIM unavailable")};
  if (root.find('\0') != std::string_view::npos) return unavailable;
  auto st = LstatPath(dcim);
  if (!st || !st->directory()) return unavailable;
  Walker walker(ctx, afterRead);
  std::optional<Error> err = walker.run(dcim);
  photo_scan::sortNewestFirst(walker.photos, walker.mtimes);
  return ScanResult{std::move(walker.photos), std::move(err)};
}

ScanResult ScanPhotos(const Context& ctx, std::string_view root) { return photo_scan::scan(ctx, root, {}); }

}  // namespace qm
