// The folder handle on Windows: the native open relative to a folder handle
// (never following a reparse point), the handle's own listing with the
// attributes and times it gives.
#include "base/folder.h"

#include <algorithm>

#include "base/fs_windows.h"

namespace qm {

// Owns the native folder handle; every child is opened, looked up or timed relative to it.
struct Folder::Handle {
  win::UniqueHandle h;
};

namespace {

// Lets other handles read, write, delete or rename the folder or file while it is held open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A child's name for the native calls. Names come from the system as UTF-16
// (see list()), so they convert back unchanged; only a NUL cannot.
Result<std::wstring> childName(const std::string& name, std::string_view op, std::string_view where) {
  // A NUL would end the wide name early and so name a shorter child; it is refused with the
  // system's invalid-parameter code under the caller's op.
  if (name.find('\0') != std::string::npos) return fail(win::SystemError(ERROR_INVALID_PARAMETER, op, where));
  return win::WidenLossy(name);
}

// Keeps the handle only when InfoOf, given the by-name attributes (0 when none), reports a regular
// file; a failed query counts as not regular. On success ownership passes to the returned
// UniqueFile, otherwise the handle closes here.
Result<RegularFile> regular(win::UniqueHandle h, DWORD name_attributes, std::string_view where) {
  auto info = win::InfoOf(h.get(), name_attributes, where);
  if (!info || !info->regular()) return fail(Error::plain("not a regular file"));
  return RegularFile{UniqueFile(h.release()), info->size};
}

}  // namespace

Folder::Folder(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

Result<Folder> Folder::Open(const std::string& path) {
  auto wide = QM_TRY(win::Widen(path, "open"));
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a final link itself rather than its target.
  win::UniqueHandle h(::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return fail(win::SystemError(::GetLastError(), "open", path));
  return Folder(std::make_unique<Handle>(std::move(h)));
}

Result<std::optional<Folder>> Folder::openFolder(const std::string& name, std::string_view where) const {
  auto wide = QM_TRY(childName(name, "open", where));
  auto sub = QM_TRY(win::OpenIn(h_->h.get(), wide, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                FILE_OPEN, FILE_DIRECTORY_FILE, "open", where));
  // The attributes looked up by name in this folder go to InfoOf with the new handle. A child
  // found to be a link is dropped: its handle closes with `sub` and the caller gets nothing
  // instead of an error.
  auto info = QM_TRY(win::InfoOf(sub.get(), win::AttributesIn(h_->h.get(), wide), where));
  if (info.link()) return std::nullopt;
  return Folder(std::make_unique<Handle>(std::move(sub)));
}

Result<RegularFile> Folder::openFile(const std::string& name, std::string_view where) const {
  auto wide = QM_TRY(childName(name, "open", where));
  auto file = QM_TRY(win::OpenIn(h_->h.get(), wide, FILE_GENERIC_READ, FILE_OPEN, 0, "open", where));
  // No by-name attributes are passed here (0).
  return regular(std::move(file), 0, where);
}

Result<std::vector<FolderEntry>> Folder::list(std::string_view where) const {
  auto listed = QM_TRY(win::ReadDirEntries(h_->h.get(), where));
  std::vector<FolderEntry> out;
  out.reserve(listed.size());
  for (win::DirEntry& e : listed) {
    // The reparse flag is tested before the folder flag, so a junction to a folder is listed as a
    // link, not a folder.
    const FolderEntry::Kind kind = e.reparsePoint() ? FolderEntry::Kind::link  // links, junctions, mount points
                                   : e.directory()  ? FolderEntry::Kind::folder
                                                    : FolderEntry::Kind::other;
    // The listing's own time is kept, so callers on Windows need not ask modified() for each
    // entry.
    out.push_back(FolderEntry{std::move(e.name), kind, e.mtime_ns});
  }
  // std::string compares bytes, so the order is that of the UTF-8 names, the same rule the POSIX
  // listing sorts by.
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::int64_t> Folder::modified(const std::string& name, std::string_view where) const {
  auto wide = QM_TRY(childName(name, "lstat", where));
  // Only attribute access is asked for, which is enough to read the times.
  auto h = QM_TRY(win::OpenIn(h_->h.get(), wide, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, "lstat", where));
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
    return fail(win::SystemError(::GetLastError(), "lstat", where));
  }
  // LastWriteTime counts 100-nanosecond ticks; UnixNanoseconds gives the nanoseconds since 1970
  // that callers expect.
  return win::UnixNanoseconds(basic.LastWriteTime);
}

Result<RegularFile> OpenRegularFileNoFollow(const std::string& path) {
  auto wide = QM_TRY(win::Widen(path, "open"));
  // Folders open too (and are then refused as not regular); a reparse
  // point is opened itself, never followed.
  win::UniqueHandle h(
      ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) return fail(win::SystemError(::GetLastError(), "open", path));
  // Attributes are also read by name after the open; when that lookup fails, 0 is passed in their
  // place.
  const DWORD by_name = ::GetFileAttributesW(wide.c_str());
  return regular(std::move(h), by_name == INVALID_FILE_ATTRIBUTES ? 0 : by_name, path);
}

}  // namespace qm
