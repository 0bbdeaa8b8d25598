// Reading one photo file through a Win32 handle.
#include "base/fs_windows.h"
#include "core/photo.h"
#include "core/photo_windows.h"

namespace qm {

Result<Photo> photo_scan::readOpenPhoto(HANDLE h, DWORD name_attributes, std::string path) {
  auto info = win::InfoOf(h, name_attributes, path);
  if (!info || !info->regular()) return fail_fault(FaultCode::photo, "not a regular file");
  FileReader file(h, path);
  LimitedReader limited(file, kPhotoReadLimit);
  auto p = ParseEXIF(limited);
  if (!p) return p;
  p->Path = std::move(path);
  p->Size = info->size;
  return p;
}

Result<Photo> ReadPhoto(const std::string& path) {
  auto wide = win::Widen(path, "open");
  if (!wide) return fail(Error::fault(FaultCode::photo, wide.error()));
  // Folders open too (and are then refused as not regular); a reparse
  // point is opened itself, never followed.
  win::UniqueHandle h(::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr));
  if (!h) return fail(Error::fault(FaultCode::photo, win::SystemError(::GetLastError(), "open", path)));
  const DWORD by_name = ::GetFileAttributesW(wide->c_str());
  return photo_scan::readOpenPhoto(h.get(), by_name == INVALID_FILE_ATTRIBUTES ? 0 : by_name, path);
}

}  // namespace qm
