/*
 * Answers the folder questions on Windows from the environment and the system's temporary path.
 */
#include "base/fs.h"
#include "base/win32.h"
#include "platform/folders.h"

namespace qm::platform {

Result<std::string> UserConfigDir() {
  std::string dir = win::Getenv(L"APPDATA");
  if (dir.empty()) return fail(Error::plain("%AppData% is not defined"));
  return dir;
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  // GetTempPathW returns the length without the terminator when the path fits, else the size it
  // needs, so a longer path or a failure (0) leaves the folder empty.
  std::wstring dir(buf, n <= MAX_PATH + 1 ? n : 0);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();  // keep "C:\"
  return win::Narrow(dir);
}

Status CheckPrivateFolder(const std::string& dir, std::string_view what) {
  auto st = LstatPath(dir);
  if (!st) return fail(st.error());
  if (!st->directory()) return fail(Error::plain(ErrorText(std::string(what) + " ").path(dir).add(" is not a folder")));
  return {};
}

}  // namespace qm::platform
