// The file layer on Windows: wide-character Win32 calls on UTF-8 paths.
#include "base/fs_windows.h"
#include "base/ascii.h"
#include "base/file_watch.h"
#include "base/path.h"

#include <winternl.h>

#include <algorithm>
#include <memory>

// Not declared by the system's headers here, though documented and exported.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc, PVOID apc_context,
                                               PIO_STATUS_BLOCK io, PVOID info, ULONG length,
                                               FILE_INFORMATION_CLASS info_class, BOOLEAN single_entry,
                                               PUNICODE_STRING name, BOOLEAN restart);

namespace qm {
namespace {

using win::SystemError;
using win::UniqueHandle;

// Every open here lets other handles read, write, delete or rename the file, so holding a handle
// does not block other users of the same file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit DWORD length, so each call is capped at 2^30 bytes and the
// cast to DWORD stays exact. A 3 GiB buffer therefore takes at least three calls.
constexpr DWORD kChunk = 1u << 30;  // largest single read or write

// Opens `path` for `access`, following links unless `no_follow`.
Result<UniqueHandle> openPath(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                              std::string_view op) {
  // A path that cannot be widened fails here with `op` in its error, before any open is tried.
  auto wide = QM_TRY(win::Widen(path, op));
  UniqueHandle h(::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
  // The error carries the system's last-error code, the operation and the UTF-8 path as the caller
  // gave it.
  if (!h) return fail(SystemError(::GetLastError(), op, path));
  return h;
}

// Returns 0 both when the path cannot be widened and when the lookup fails. InfoOf uses 0 to mean
// that nothing is added to the handle's own attributes.
DWORD attributesByName(const std::string& path) {
  auto wide = win::Widen(path, "lstat");
  if (!wide) return 0;
  const DWORD a = ::GetFileAttributesW(wide->c_str());
  return a == INVALID_FILE_ATTRIBUTES ? 0 : a;
}

}  // namespace

namespace win {

// Subtracts the tick count from 1601-01-01 to 1970-01-01, then turns 100-nanosecond ticks into
// nanoseconds. The work is done in unsigned form, so a time before 1970 wraps and then casts to a
// negative value.
std::int64_t UnixNanoseconds(LARGE_INTEGER filetime) {
  // Wrapping arithmetic like the POSIX times, for times no file system
  // really holds.
  constexpr std::uint64_t kEpochDelta = 116444736000000000ULL;
  // For example, QuadPart = kEpochDelta + 10,000,000 gives ticks = 10,000,000 (one second), and
  // the result is 1,000,000,000 ns.
  const auto ticks = static_cast<std::uint64_t>(filetime.QuadPart) - kEpochDelta;
  return static_cast<std::int64_t>(ticks * 100u);
}

namespace {

// A name relative to a folder handle, as the native calls take it.
struct NtName {
  // Owns the UTF-16 characters that `string.Buffer` points into, so it must live as long as the
  // NtName does.
  std::wstring text;
  // Holds counted byte lengths rather than a terminator, and points into `text`.
  UNICODE_STRING string{};
  // Points at `string`, with `dir` as its root, so the native open resolves the name relative to
  // that folder.
  OBJECT_ATTRIBUTES attributes{};

  NtName(HANDLE dir, std::wstring_view name) : text(name) {
    string.Buffer = text.data();
    // Length is in bytes and is a USHORT. OpenIn's 32767-character check keeps this value at most
    // 65534, so it never wraps.
    string.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    string.MaximumLength = string.Length;
    // OBJ_CASE_INSENSITIVE makes the lookup ignore case, as the Win32 opens do.
    InitializeObjectAttributes(&attributes, &string, OBJ_CASE_INSENSITIVE, dir, nullptr);
  }
  // A copy would keep pointers into the other object's `text` and `string`, so copying is deleted.
  // That also removes the implicit move.
  NtName(const NtName&) = delete;
  NtName& operator=(const NtName&) = delete;
};

}  // namespace

Result<UniqueHandle> OpenIn(HANDLE dir, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                            std::string_view op, std::string_view where) {
  // 32767 wide characters is 65534 bytes, the most that NtName's USHORT length can hold.
  if (name.size() > 32767) return fail(SystemError(ERROR_FILENAME_EXCED_RANGE, op, where));
  NtName n(dir, name);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  // SYNCHRONIZE together with FILE_SYNCHRONOUS_IO_NONALERT makes I/O on the handle wait for
  // completion. FILE_OPEN_REPARSE_POINT opens a link itself, never its target.
  const NTSTATUS status =
      ::NtCreateFile(&h, access | SYNCHRONIZE, &n.attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                     disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  // The NTSTATUS is turned into a Win32 error code, so these errors read like those of the
  // CreateFile paths.
  if (!NT_SUCCESS(status)) return fail(SystemError(::RtlNtStatusToDosError(status), op, where));
  return UniqueHandle(h);
}

DWORD AttributesIn(HANDLE dir, std::wstring_view name) {
  // The entry as the folder lists it, through a handle of its own: a
  // handle's listing takes the name pattern of its first query only.
  // (Wine does not answer NtQueryAttributesFile relative to a folder.)
  if (name.empty() || name.size() > 255 || name.find_first_of(L"*?<>\"") != std::wstring_view::npos) return 0;
  // Opens `dir` itself again under the empty name. Names with wildcard characters are refused just
  // above, because they could match some other entry. Names over 255 characters are refused
  // because they would not fit `buf`.
  auto folder = OpenIn(dir, L"", FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, "readdir", "");
  if (!folder) return 0;
  // A copy is needed because UNICODE_STRING takes a mutable buffer.
  std::wstring pattern(name);
  // Both lengths are in bytes: a 5-character name gives 10.
  UNICODE_STRING mask{static_cast<USHORT>(pattern.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(pattern.size() * sizeof(wchar_t)), pattern.data()};
  // FILE_ID_BOTH_DIR_INFORMATION and a name of at most 255 characters.
  std::uint64_t buf[(sizeof(FILE_ID_BOTH_DIR_INFO) + 256 * sizeof(wchar_t)) / sizeof(std::uint64_t) + 1];
  IO_STATUS_BLOCK io{};
  // `single_entry` returns only the first match and `restart` starts from the top of the listing.
  // A name that matches nothing returns a failure status, so the function returns 0.
  const NTSTATUS status = ::NtQueryDirectoryFile(folder->get(), nullptr, nullptr, nullptr, &io, buf, sizeof buf,
                                                 FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
  if (!NT_SUCCESS(status)) return 0;
  // `buf` is an array of uint64_t, so the record starts 8-byte aligned as the structure needs.
  return reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf)->FileAttributes;
}

}  // namespace win

// This form drops any failure. The overload below reports it as a "close" error.
void FileHandleTraits::close(NativeFile f) { ::CloseHandle(f); }

Status FileHandleTraits::close(NativeFile f, std::string_view what) {
  if (!::CloseHandle(f)) return fail(SystemError(::GetLastError(), "close", what));
  return {};
}

// Returns at most kChunk bytes per call and may return fewer than `out` holds. 0 means end of
// data.
Result<std::size_t> ReadSome(NativeFile f, std::span<std::uint8_t> out, std::string_view what) {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size(), kChunk));
  if (!::ReadFile(f, out.data(), want, &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // End of file, or a pipe whose writing end has closed, both become 0 bytes rather than an
    // error.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return fail(SystemError(code, "read", what));
  }
  return static_cast<std::size_t>(got);
}

Status WriteAll(NativeFile f, std::string_view data, std::string_view what) {
  // The write runs inside WatchedChange, described as a write of `data` to `f`.
  return WatchedChange({.kind = FileChange::Kind::write, .file = f, .data = data}, [&](FileChange&) -> Status {
    for (std::string_view left = data; !left.empty();) {
      DWORD put = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(left.size(), kChunk));
      if (!::WriteFile(f, left.data(), want, &put, nullptr)) return fail(SystemError(::GetLastError(), "write", what));
      // WriteFile may take fewer bytes than offered, so the view advances by what it reports. For
      // example, 1.5 GiB goes out as 1 GiB, then 0.5 GiB.
      left.remove_prefix(put);
    }
    return {};
  });
}

Status ReserveSpace(NativeFile f, std::int64_t size, std::string_view what) {
  // A size of 0 or less returns success without starting a watched change.
  if (size <= 0) return {};
  return WatchedChange({.kind = FileChange::Kind::reserve, .file = f, .size = size}, [&](FileChange&) -> Status {
    FILE_ALLOCATION_INFO info{};
    info.AllocationSize.QuadPart = size;
    // FileAllocationInfo sets the space allocated to the file, not its end-of-file size.
    if (::SetFileInformationByHandle(f, FileAllocationInfo, &info, sizeof info)) return {};
    const DWORD code = ::GetLastError();
    // These codes come from file systems or handles that cannot reserve space, and they count as
    // success. A reserve the system cannot make never fails the caller.
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return {};
    return fail(SystemError(code, "reserve", what));
  });
}

Status SyncFile(NativeFile f, std::string_view what) {
  return WatchedChange({.kind = FileChange::Kind::sync, .file = f}, [&](FileChange&) -> Status {
    if (!::FlushFileBuffers(f)) return fail(SystemError(::GetLastError(), "sync", what));
    return {};
  });
}

// Does nothing on Windows and always succeeds, whatever the mode.
Status SetMode(NativeFile, unsigned, std::string_view) { return {}; }

Result<FileInfo> win::InfoOf(HANDLE h, DWORD name_attributes, std::string_view what) {
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi)) return fail(SystemError(::GetLastError(), "stat", what));
  // Only the reparse-point bit is taken from the by-name attributes, and the handle supplies all
  // the others.
  const DWORD attributes = bi.dwFileAttributes | (name_attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  FileInfo info;
  // The checks run in order: link first, then folder, then disk file. A pipe or device falls
  // through and keeps FileInfo's default type.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.type = FileInfo::Type::link;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.type = FileInfo::Type::directory;
  } else if (::GetFileType(h) == FILE_TYPE_DISK) {
    info.type = FileInfo::Type::regular;
  }
  // Joins two 32-bit halves. High 1 and low 0 give 4294967296.
  info.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(bi.nFileSizeHigh) << 32 | bi.nFileSizeLow);
  info.volume = bi.dwVolumeSerialNumber;
  // Together with `volume`, this file index tells whether two handles or paths reach the same
  // file.
  info.id = static_cast<std::uint64_t>(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow;
  return info;
}

// Passes no by-name attributes, so only what the handle reports counts.
Result<FileInfo> StatFile(NativeFile f, std::string_view what) { return win::InfoOf(f, 0, what); }

Result<FileInfo> StatPath(const std::string& path) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links, so this reports the target.
  // Backup semantics let a folder open as well.
  auto h = QM_TRY(openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, "stat"));
  return win::InfoOf(h.get(), 0, path);
}

Result<FileInfo> LstatPath(const std::string& path) {
  // Opens the link itself rather than its target.
  auto h = QM_TRY(openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, "lstat"));
  // Adds the by-name reparse bit, so a link still reports as a link when the open went through to
  // its target.
  return win::InfoOf(h.get(), attributesByName(path), path);
}

Result<UniqueFile> CreateNewFile(const std::string& path, unsigned) {
  return WatchedChange(
      {.kind = FileChange::Kind::create, .place = {kNoFile, path}}, [&](FileChange& change) -> Result<UniqueFile> {
        // CREATE_NEW fails when the name already exists, so an existing file is never truncated.
        // The mode argument is ignored.
        auto h =
            openPath(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, "open");
        if (!h) return fail(h.error());
        // Records the new handle in the change before ownership moves into the UniqueFile.
        change.file = h->get();
        return UniqueFile(h->release());
      });
}

Status RemovePath(const std::string& path) {
  // Widening comes first, so a path that cannot be converted fails before any watched change
  // starts.
  auto wide = QM_TRY(win::Widen(path, "remove"));
  return WatchedChange({.kind = FileChange::Kind::remove, .place = {kNoFile, path}}, [&](FileChange&) -> Status {
    // DeleteFileW removes files, not folders.
    if (!::DeleteFileW(wide.c_str())) return fail(SystemError(::GetLastError(), "remove", path));
    return {};
  });
}

Status MakeDirs(const std::string& dir, unsigned mode) {
  // An empty path counts as done.
  if (dir.empty()) return {};
  auto wide = QM_TRY(win::Widen(dir, "mkdir"));
  const DWORD a = ::GetFileAttributesW(wide.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    // An existing folder counts as success, and any other existing entry fails with
    // ERROR_DIRECTORY.
    if (a & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail(SystemError(ERROR_DIRECTORY, "mkdir", dir));
  }
  const std::string parent = DirName(dir);
  // Parents are made first, from the top down. The recursion ends where DirName returns its input
  // unchanged.
  if (parent != dir) {
    QM_TRY(MakeDirs(parent, mode));
  }
  return WatchedChange({.kind = FileChange::Kind::mkdir, .place = {kNoFile, dir}}, [&](FileChange&) -> Status {
    // ERROR_ALREADY_EXISTS counts as success, covering a folder made by someone else between the
    // check above and this call.
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(SystemError(::GetLastError(), "mkdir", dir));
    }
    return {};
  });
}

Result<UniqueFile> OpenRegularFile(const std::string& path) {
  // Backup semantics let a folder open too, so that it is named as such
  // instead of "access denied"; a pipe or a device is not a disk file.
  auto h = QM_TRY(
      openPath(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, "open"));
  // No by-name attributes are passed, so a followed link reports its target's type.
  auto info = win::InfoOf(h.get(), 0, path);
  if (!info) return fail(info.error());
  if (info->directory()) {
    return fail(Error::system(ERROR_DIRECTORY, "open " + path + ": is a folder, not a file", Error::SysDomain::win32));
  }
  if (!info->regular()) {
    return fail(Error::system(ERROR_BAD_FILE_TYPE, "open " + path + ": not a regular file", Error::SysDomain::win32));
  }
  return UniqueFile(h.release());
}

Result<std::vector<win::DirEntry>> win::ReadDirEntries(HANDLE dir, std::string_view what) {
  // FILE_ID_BOTH_DIR_INFO records, each aligned to 8 bytes.
  constexpr std::size_t kBufferSize = 64 * 1024;
  // uint64_t storage keeps each record 8-byte aligned.
  auto storage = std::make_unique<std::uint64_t[]>(kBufferSize / sizeof(std::uint64_t));
  auto* buf = reinterpret_cast<unsigned char*>(storage.get());
  std::vector<DirEntry> entries;
  for (;;) {
    // Each call continues the listing where the last one on this handle stopped, and
    // ERROR_NO_MORE_FILES ends the loop.
    if (!::GetFileInformationByHandleEx(dir, FileIdBothDirectoryInfo, buf, kBufferSize)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NO_MORE_FILES) break;
      return fail(SystemError(code, "readdir", what));
    }
    // Records are chained by NextEntryOffset, and 0 marks the last record in this buffer.
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + at);
      // FileNameLength is in bytes and the name has no terminator.
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        entries.push_back(DirEntry{Narrow(name), info->FileAttributes, UnixNanoseconds(info->LastWriteTime)});
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  return entries;
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  // Only the names are kept. The attributes and times that ReadDirEntries gives are dropped.
  auto h = QM_TRY(openPath(path, FILE_LIST_DIRECTORY | SYNCHRONIZE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, "open"));
  auto entries = QM_TRY(win::ReadDirEntries(h.get(), path));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& e : entries) names.push_back(std::move(e.name));
  return names;
}

Result<std::string> RealPath(const std::string& path) {
  auto h = QM_TRY(openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, "realpath"));
  // Starts with MAX_PATH characters.
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fail(SystemError(::GetLastError(), "realpath", path));
    // On success the call returns the length without the NUL, which is smaller than the buffer.
    // Otherwise it returns the size needed. For a 300-character path, the first call returns 301,
    // the buffer grows to 301, and the second call returns 300.
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n);  // n is the size needed, the terminating NUL included
  }
  // The system answers with the long-path prefix: \\?\C:\... or \\?\UNC\server\share\...
  if (out.starts_with(L"\\\\?\\UNC\\")) {
    // Removes "?\UNC\" so that \\?\UNC\server\share becomes \\server\share.
    out.erase(2, 6);
  } else if (out.starts_with(L"\\\\?\\")) {
    // Removes "\\?\" and leaves a drive path such as C:\....
    out.erase(0, 4);
  }
  return win::Narrow(out);
}

}  // namespace qm
