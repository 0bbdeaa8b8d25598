// The session lock on Windows: the lock file opened with share mode 0, so
// every other open of it fails while this handle is open.
#include "base/fs_windows.h"
#include "platform/session_lock.h"

namespace qm::platform {

Result<SessionLock> Lock(const std::string& path) {
  auto wpath = win::Widen(path, "open");
  if (!wpath) return fail(wpath.error());
  // The reparse point itself is opened, never what it leads to, and then
  // refused.
  UniqueFile file(::CreateFileW(wpath->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return fail(win::SystemError(::GetLastError(), "open", path));
  SessionLock lock(std::move(file));  // closes the file on the way out below
  const DWORD by_name = ::GetFileAttributesW(wpath->c_str());
  auto info = win::InfoOf(lock.file_.get(), by_name == INVALID_FILE_ATTRIBUTES ? 0 : by_name, path);
  if (!info) return fail(info.error());
  if (info->link()) {
    return fail(Error::system(ERROR_CANT_RESOLVE_FILENAME, OpText("open", path, "the lock file is a link"),
                              Error::SysDomain::win32));
  }
  return lock;
}

bool HeldElsewhere(const Error& lock_error) {
  return lock_error.kind() == Error::Kind::system && lock_error.sysCode() == ERROR_SHARING_VIOLATION;
}

}  // namespace qm::platform
