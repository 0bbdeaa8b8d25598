// Windows: a component walk. Every folder on the way is opened relative to
// the one before it (NtCreateFile with a root directory handle), never
// through a reparse point: a symbolic link, junction or mount point on the
// way is refused, since where it leads is up to whoever made it. Names that
// Windows would read as something other than a plain entry of that folder
// (a drive, an alternate data stream, a device, "..") are refused before
// anything is opened.
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/confined_root.h"
#include "base/file_watch.h"
#include "base/fs_windows.h"

namespace qm {
namespace {

using win::AttributesIn;
using win::OpenIn;
using win::UniqueHandle;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `name` beneath the root as a path with the system's separators, for messages.
std::string describe(const std::string& root, std::string_view name) {
  std::string out = root;
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  for (char c : name) out += c == '/' ? '\\' : c;
  return out;
}

Error escapes(std::string_view op, const std::string& where) {
  return Error::system(ERROR_ACCESS_DENIED, std::string(op) + " " + where + ": path escapes from its root",
                       Error::SysDomain::win32);
}

// A final link where the call needs what it names (as O_NOFOLLOW refuses it).
Error notFollowed(std::string_view op, const std::string& where) {
  return Error::system(ERROR_CANT_RESOLVE_FILENAME,
                       std::string(op) + " " + where + ": Too many levels of symbolic links", Error::SysDomain::win32);
}

bool asciiUpperEquals(std::string_view s, std::string_view upper) { return AsciiEqualFold(s, upper); }

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with the
// superscript digits 1 to 3), in any case, whatever follows the first dot,
// and with spaces before it: the system opens the device for all of them.
bool deviceName(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (asciiUpperEquals(stem, d)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!asciiUpperEquals(prefix, "COM") && !asciiUpperEquals(prefix, "LPT")) return false;
  const std::string_view digit = stem.substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

enum class Verdict { plain, escapes, invalid };

Verdict judge(std::string_view c) {
  if (c == "..") return Verdict::escapes;
  if (c.size() >= 2 && c[1] == ':' && IsAsciiLetter(c[0])) {
    return Verdict::escapes;  // relative to a drive's current folder
  }
  if (c == "." || c.back() == '.' || c.back() == ' ') return Verdict::invalid;  // the system would drop them
  for (char ch : c) {
    if (static_cast<unsigned char>(ch) < 32 || std::strchr("\\:<>\"|?*", ch) != nullptr) return Verdict::invalid;
  }
  return deviceName(c) ? Verdict::invalid : Verdict::plain;
}

// The components of `name`, each a plain entry name; an error otherwise.
Result<std::vector<std::wstring>> components(std::string_view name, std::string_view op, const std::string& where) {
  if (name.empty()) return fail(win::SystemError(ERROR_INVALID_NAME, op, where));
  if (name.front() == '/' || name.front() == '\\') return fail(escapes(op, where));
  std::vector<std::wstring> out;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view c = name.substr(at, end - at);
    at = end + 1;
    if (c.empty()) continue;  // "a//b" and a trailing "/" name the same as "a/b"
    switch (judge(c)) {
      case Verdict::escapes: return fail(escapes(op, where));
      case Verdict::invalid: return fail(win::SystemError(ERROR_INVALID_NAME, op, where));
      case Verdict::plain: break;
    }
    auto wide = win::Widen(c, op);
    if (!wide) return fail(win::SystemError(ERROR_NO_UNICODE_TRANSLATION, op, where));
    if (wide->size() > 255) return fail(win::SystemError(ERROR_FILENAME_EXCED_RANGE, op, where));
    out.push_back(std::move(*wide));
  }
  if (out.empty()) return fail(win::SystemError(ERROR_INVALID_NAME, op, where));
  return out;
}

// The folder holding the last component of a name, and that component.
struct Located {
  UniqueHandle owned;  // the folder, when it is not the root itself
  HANDLE folder = nullptr;
  std::wstring last;
};

Result<Located> locate(HANDLE root, const std::string& root_path, std::string_view name, std::string_view op) {
  const std::string where = describe(root_path, name);
  auto parts = QM_TRY(components(name, op, where));
  Located at;
  at.folder = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::wstring& part = parts[i];
    auto next =
        OpenIn(at.folder, part, FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, op, where);
    if (!next) return fail(next.error());
    auto info = win::InfoOf(next->get(), AttributesIn(at.folder, part), where);
    if (!info) return fail(info.error());
    if (info->link()) return fail(escapes(op, where));
    if (!info->directory()) return fail(win::SystemError(ERROR_DIRECTORY, op, where));
    at.owned = std::move(*next);
    at.folder = at.owned.get();
  }
  at.last = std::move(parts.back());
  return at;
}

// Opens the last component of `name`. When `on_link` is given, a link there
// is refused with the error it makes.
Result<UniqueHandle> openFinal(HANDLE root, const std::string& root_path, std::string_view name, std::string_view op,
                               ACCESS_MASK access, ULONG disposition, ULONG options,
                               Error (*on_link)(std::string_view, const std::string&)) {
  auto at = QM_TRY(locate(root, root_path, name, op));
  const std::string where = describe(root_path, name);
  auto h = QM_TRY(OpenIn(at.folder, at.last, access, disposition, options, op, where));
  if (on_link != nullptr) {
    auto info = QM_TRY(win::InfoOf(h.get(), AttributesIn(at.folder, at.last), where));
    if (info.link()) return fail(on_link(op, where));
  }
  return h;
}

// The system does not offer this flush here (as opposed to a flush that
// failed).
bool refusedFlush(const Error& e) {
  const auto code = static_cast<DWORD>(e.sysCode());
  return code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_PARAMETER;
}

}  // namespace

std::string ConfinedRoot::where(std::string_view name) const { return describe(path_, name); }

Result<ConfinedRoot> ConfinedRoot::Open(const std::string& dir, bool follow_final) {
  auto wide = QM_TRY(win::Widen(dir, "open"));
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_final ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  UniqueHandle h(::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h) return fail(win::SystemError(::GetLastError(), "open", dir));
  DWORD by_name = 0;
  if (!follow_final) {
    const DWORD a = ::GetFileAttributesW(wide.c_str());
    by_name = a == INVALID_FILE_ATTRIBUTES ? 0 : a;
  }
  auto info = win::InfoOf(h.get(), by_name, dir);
  if (!info) return fail(info.error());
  if (info->link()) return fail(notFollowed("open", dir));
  if (!info->directory()) return fail(win::SystemError(ERROR_DIRECTORY, "open", dir));
  return ConfinedRoot(UniqueFile(h.release()), dir);
}

Result<FileInfo> ConfinedRoot::Lstat(std::string_view name) const {
  if (name == ".") return StatSelf();
  auto at = QM_TRY(locate(dir_.get(), path_, name, "lstat"));
  const std::string where = describe(path_, name);
  auto h = QM_TRY(OpenIn(at.folder, at.last, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, "lstat", where));
  return win::InfoOf(h.get(), AttributesIn(at.folder, at.last), where);
}

Result<UniqueFile> ConfinedRoot::OpenRead(std::string_view name) const {
  auto h = QM_TRY(openFinal(dir_.get(), path_, name, "open", FILE_GENERIC_READ, FILE_OPEN, 0, notFollowed));
  // A name checked as a file may since have become something else (a
  // folder; under Wine a host's FIFO or device): only a disk file is read.
  const std::string where = describe(path_, name);
  auto info = win::InfoOf(h.get(), 0, where);
  if (!info) return fail(info.error());
  if (!info->regular()) {
    return fail(Error::system(ERROR_BAD_FILE_TYPE, "open " + where + ": not a regular file", Error::SysDomain::win32));
  }
  return UniqueFile(h.release());
}

Result<ReadBackFile> ConfinedRoot::OpenReadBack(std::string_view name) const {
  // FILE_NO_INTERMEDIATE_BUFFERING: every read goes to the device, in whole
  // sectors into a sector-aligned buffer (ReadBackFile's chunks are both).
  auto h = QM_TRY(openFinal(dir_.get(), path_, name, "open", FILE_GENERIC_READ, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE | FILE_NO_INTERMEDIATE_BUFFERING, notFollowed));
  const std::string where = describe(path_, name);
  auto info = win::InfoOf(h.get(), 0, where);
  if (!info) return fail(info.error());
  if (!info->regular()) {
    return fail(Error::system(ERROR_BAD_FILE_TYPE, "open " + where + ": not a regular file", Error::SysDomain::win32));
  }
  UniqueFile file(h.release());
  QM_TRY(WatchedChange({.kind = FileChange::Kind::read_back, .file = file.get()},
                       [](FileChange&) -> Status { return {}; }));
  return ReadBackFile(std::move(file), where);
}

Result<UniqueFile> ConfinedRoot::CreateExclusive(std::string_view name, unsigned) const {
  return WatchedChange({.kind = FileChange::Kind::create, .place = {dir_.get(), name}},
                       [&](FileChange& change) -> Result<UniqueFile> {
                         auto h = QM_TRY(openFinal(dir_.get(), path_, name, "open", FILE_GENERIC_WRITE, FILE_CREATE,
                                                   FILE_NON_DIRECTORY_FILE, nullptr));
                         change.file = h.get();
                         return UniqueFile(h.release());
                       });
}

Status ConfinedRoot::Mkdir(std::string_view name, unsigned) const {
  return WatchedChange({.kind = FileChange::Kind::mkdir, .place = {dir_.get(), name}}, [&](FileChange&) -> Status {
    auto h =
        openFinal(dir_.get(), path_, name, "mkdir", FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, nullptr);
    if (!h) return fail(h.error());
    return {};
  });
}

Status ConfinedRoot::Rename(std::string_view from, std::string_view to) const {
  const std::string what = describe(path_, from) + " " + describe(path_, to);
  auto target = QM_TRY(locate(dir_.get(), path_, to, "rename"));
  // Write access for the flush below.
  auto h = QM_TRY(openFinal(dir_.get(), path_, from, "rename", DELETE | FILE_WRITE_DATA, FILE_OPEN, 0, nullptr));

  // FILE_RENAME_INFORMATION with the name relative to the target's folder.
  const std::size_t name_bytes = target.last.size() * sizeof(wchar_t);
  const std::size_t size = offsetof(FILE_RENAME_INFORMATION, FileName) + name_bytes;
  auto storage = std::make_unique<std::uint64_t[]>(size / sizeof(std::uint64_t) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(storage.get());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = target.folder;
  info->FileNameLength = static_cast<ULONG>(name_bytes);
  std::memcpy(info->FileName, target.last.data(), name_bytes);
  const FileChange change{.kind = FileChange::Kind::rename, .place = {dir_.get(), from}, .to = {dir_.get(), to}};
  auto renamed = WatchedChange(change, [&](FileChange&) -> Status {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ::NtSetInformationFile(h.get(), &io, info, static_cast<ULONG>(size), FileRenameInformation);
    if (!NT_SUCCESS(status)) return fail(win::SystemError(::RtlNtStatusToDosError(status), "rename", what));
    return {};
  });
  if (!renamed) return renamed;
  // The folder first, so that the old name's removal is durable before
  // the new entry gets its clusters; then, as MoveFileExW's write-through
  // does, the renamed file, which writes its entry under the new name.
  QM_TRY(Sync());
  auto flushed = SyncFile(h.get(), what);
  if (!flushed && refusedFlush(flushed.error())) return {};
  return flushed;
}

Status ConfinedRoot::Remove(std::string_view name) const {
  const std::string where = describe(path_, name);
  auto h = QM_TRY(openFinal(dir_.get(), path_, name, "remove", DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr));
  return WatchedChange({.kind = FileChange::Kind::remove, .place = {dir_.get(), name}}, [&](FileChange&) -> Status {
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
      return fail(win::SystemError(::GetLastError(), "remove", where));
    }
    return {};  // the file goes when the handle closes
  });
}

Result<std::vector<std::string>> ConfinedRoot::List(std::string_view name) const {
  const std::string where = describe(path_, name);
  UniqueHandle dir;
  if (name == ".") {
    auto self = QM_TRY(OpenIn(dir_.get(), L"", FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, "open", where));
    dir = std::move(self);
  } else {
    auto h = QM_TRY(openFinal(dir_.get(), path_, name, "open", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_OPEN,
                              FILE_DIRECTORY_FILE, escapes));
    dir = std::move(h);
  }
  auto entries = QM_TRY(win::ReadDirEntries(dir.get(), where));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& e : entries) names.push_back(std::move(e.name));
  return names;
}

Status ConfinedRoot::Sync() const {
  // A folder is flushed through a handle with write access. On FAT the root
  // folder of a volume flushes the whole volume, directory entries
  // included; Windows refuses the flush of other folders on some file
  // systems, and there the flushes of the files themselves (and of a
  // renamed file, see Rename) are what it offers.
  auto h = OpenIn(dir_.get(), L"", FILE_WRITE_DATA, FILE_OPEN, FILE_DIRECTORY_FILE, "sync", path_);
  if (!h) return refusedFlush(h.error()) ? Status{} : fail(h.error());
  auto flushed = SyncFile(h->get(), path_);
  if (!flushed && refusedFlush(flushed.error())) return {};
  return flushed;
}

Result<FileInfo> ConfinedRoot::StatSelf() const { return win::InfoOf(dir_.get(), 0, path_); }

}  // namespace qm
