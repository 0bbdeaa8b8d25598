// Windows extras of the file layer (base/fs.h) for the *_windows.cpp files:
// a folder's entries read through an open handle, with the attributes and
// times that the listing gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/win32.h"

namespace qm::win {

struct DirEntry {
  std::string name;
  DWORD attributes = 0;
  std::int64_t mtime_ns = 0;  // since 1970-01-01 UTC

  bool reparsePoint() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool directory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// A file time (100-nanosecond ticks since 1601-01-01) in nanoseconds since
// 1970-01-01 UTC.
std::int64_t UnixNanoseconds(LARGE_INTEGER filetime);

// Every entry of the folder open as `dir` but "." and "..", in directory
// order. The handle must be open for listing and synchronous.
Result<std::vector<DirEntry>> ReadDirEntries(HANDLE dir, std::string_view what);

// Opens `name` in the folder `dir` (the empty name: `dir` itself) for
// synchronous use, never following a reparse point: the native open
// relative to a folder handle. `disposition` and `options` are NtCreateFile's
// (FILE_OPEN, FILE_CREATE; FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE).
// An error is the system's, "<op> <where>: <message>".
Result<UniqueHandle> OpenIn(HANDLE dir, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                            std::string_view op, std::string_view where);
// The attributes of the entry `name` in `dir` as the folder's listing
// reports them, or 0.
DWORD AttributesIn(HANDLE dir, std::wstring_view name);

// The status of an open handle, with `name_attributes` (the attributes
// looked up by name, or 0) also counted: Wine opens through a host's
// symbolic link even when asked not to, and marks a link to a folder only
// in the attributes it reports by name.
Result<FileInfo> InfoOf(HANDLE h, DWORD name_attributes, std::string_view what);

}  // namespace qm::win
