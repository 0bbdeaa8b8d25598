#include "core/photo_scan.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/folder.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/path.h"

namespace qm {
namespace {

// A camera's own folder in DCIM: three digits, then five letters, digits or
// underscores ("100QMARK").
bool cameraFolder(const FolderEntry& entry) {
  const std::string_view n = entry.name;
  if (entry.kind != FolderEntry::Kind::folder || n.size() != 8) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [&](char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  return std::all_of(n.begin(), n.begin() + 3, digit) && std::all_of(n.begin() + 3, n.end(), letter);
}

// The walk over a card's DCIM folder: each folder is opened relative to its
// parent without following links, listed whole, and its entries visited in
// reverse byte order of their names. Cameras number folders and files
// upwards as they go, so the newest photos come first and a walk cut short
// by the entry limit or the deadline loses the oldest ones. In DCIM itself
// the camera's folders come before all else: another device's folder
// ("Camera" of a phone, thousands of files) would otherwise use up the limit
// before the camera's photos were reached.
class Walker {
 public:
  Walker(const Context& ctx, const std::function<void(const Photo&)>& afterRead) : ctx_(ctx), afterRead_(afterRead) {}

  // Visits the DCIM folder itself, then everything below it.
  std::optional<Error> run(const std::string& dcim) {
    if (auto e = ctx_.err()) return e;
    if (auto e = count()) return e;
    auto dir = Folder::Open(dcim);
    if (!dir) return readError(dir.error());
    return walk(*dir, dcim, 0);
  }

  // The photos found and, at the same index, their modification times.
  std::vector<Photo> photos;
  std::vector<std::int64_t> mtimes;
  // The newest photo so far and its EXIF body: only its digest is ever
  // needed, so only its body is kept for it.
  std::optional<std::size_t> newest;
  std::vector<std::uint8_t> newestBody;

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

  // `dir` is the folder `path` at `level` below DCIM (DCIM is 0).
  std::optional<Error> walk(const Folder& dir, const std::string& path, std::size_t level) {
    auto entries = dir.list(path);
    if (!entries) return readError(entries.error());
    std::vector<const FolderEntry*> order;
    order.reserve(entries->size());
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) order.push_back(&*it);
    if (level == 0)
      std::stable_partition(order.begin(), order.end(), [](const FolderEntry* e) { return cameraFolder(*e); });

    for (const FolderEntry* listed : order) {
      const FolderEntry& entry = *listed;
      if (auto e = ctx_.err()) return e;
      if (entry.kind == FolderEntry::Kind::link) continue;
      if (auto e = count()) return e;
      std::string child = path;
      child += kPathSeparator;
      child += entry.name;
      if (entry.kind == FolderEntry::Kind::folder) {
        // A folder at level L has L parts in its path relative to DCIM.
        if (level + 1 > kMaxScanDepth) continue;
        auto sub = dir.openFolder(entry.name, child);
        if (!sub) return readError(sub.error());
        if (!*sub) continue;  // became a link since the listing
        if (auto e = walk(**sub, child, level + 1)) return e;
        continue;
      }
      if (!photo_scan::photoExtension(child)) continue;
      auto file = dir.openFile(entry.name, child);
      auto photo = photo_scan::readPhotoKeepingBody(std::move(file), std::move(child), body_);
      if (!photo) {
        // A card that fails to read is said, not taken for a card without
        // photos; other files that are no photo are simply absent.
        if (photo.error().deviceFailed()) return readError(photo.error().withHint(Error::Hint::card_damaged));
        continue;
      }
      if (afterRead_) afterRead_(*photo);
      std::int64_t mtime = 0;
      if (entry.modified) {
        mtime = *entry.modified;
      } else {
        auto looked_up = dir.modified(entry.name, photo->Path);
        if (!looked_up) return looked_up.error();
        mtime = *looked_up;
      }
      if (!newest || newerThan(mtime, photo->Path, *newest)) {
        newest = photos.size();
        newestBody.swap(body_);
      }
      photos.push_back(std::move(*photo));
      mtimes.push_back(mtime);
    }
    return std::nullopt;
  }

  bool newerThan(std::int64_t mtime, const std::string& path, std::size_t other) const {
    return photo_scan::newerFirst(mtime, path, mtimes[other], photos[other].Path);
  }

  const Context& ctx_;
  const std::function<void(const Photo&)>& afterRead_;
  std::size_t count_ = 0;
  std::vector<std::uint8_t> body_;  // the EXIF body of the photo just read
};

}  // namespace

bool photo_scan::photoExtension(std::string_view path) {
  const std::size_t cut = path.find_last_of("./\\");
  if (cut == std::string_view::npos || path[cut] != '.') return false;
  // ASCII lower-casing suffices: no other character lower-cases onto the
  // letters of "jpg" or "jpeg".
  const std::string ext = AsciiLowered(path.substr(cut));
  return ext == ".jpg" || ext == ".jpeg";
}

bool photo_scan::newerFirst(std::int64_t mtime, std::string_view path, std::int64_t otherMtime,
                            std::string_view otherPath) {
  if (mtime != otherMtime) return mtime > otherMtime;
  return path > otherPath;
}

void photo_scan::sortNewestFirst(std::vector<Photo>& photos, const std::vector<std::int64_t>& mtimes) {
  // order[k] is the index of the record that belongs at position k.
  std::vector<std::size_t> order(photos.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return newerFirst(mtimes[a], photos[a].Path, mtimes[b], photos[b].Path);
  });
  // Apply the permutation cycle by cycle; a finished position points at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Photo held = std::move(photos[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      photos[at] = std::move(photos[from]);
      order[at] = at;
      at = from;
    }
    photos[at] = std::move(held);
    order[at] = at;
  }
}

ScanResult photo_scan::scan(const Context& ctx, std::string_view root,
                            const std::function<void(const Photo&)>& afterRead) {
  const auto unavailable = [] { return ScanResult{{}, Error::fault(FaultCode::photo, "DCIM unavailable")}; };
  if (root.find('\0') != std::string_view::npos) return unavailable();
  std::string dcim = "DCIM";
  if (!root.empty()) {
    std::string joined(root);
    joined += kPathSeparator;
    joined += dcim;
    dcim = CleanPath(joined);
  }
  auto st = LstatPath(dcim);
  if (!st || !st->directory()) return unavailable();
  Walker walker(ctx, afterRead);
  std::optional<Error> err = walker.run(dcim);
  if (walker.newest) walker.photos[*walker.newest].SHA256 = Hash(walker.newestBody);
  photo_scan::sortNewestFirst(walker.photos, walker.mtimes);
  return ScanResult{std::move(walker.photos), std::move(err)};
}

ScanResult ScanPhotos(const Context& ctx, std::string_view root) { return photo_scan::scan(ctx, root, {}); }

}  // namespace qm
