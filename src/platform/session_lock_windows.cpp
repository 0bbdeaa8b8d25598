// The session lock on Windows: the lock file opened with share mode 0, so
// every other open of it fails while this handle is open.
#include "base/win32.h"
#include "platform/session_lock.h"

namespace qm::platform {

Status SessionLock::Release() {
  if (handle_ == kNone) return {};
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = kNone;
  if (!::CloseHandle(h)) return fail(win::SystemError(::GetLastError(), "close", "session lock"));
  return {};
}

Result<SessionLock> Lock(const std::string& path) {
  auto wpath = win::Widen(path, "open");
  if (!wpath) return fail(wpath.error());
  HANDLE h = ::CreateFileW(wpath->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win::SystemError(::GetLastError(), "open", path));
  return SessionLock(reinterpret_cast<std::intptr_t>(h));
}

}  // namespace qm::platform
