/*
 * The user's temporary folder from GetTempPathW, narrowed and without trailing separators except a
 * drive root's; it is empty when the result does not fit the buffer.
 */
#include "core/win32.h"
#include "simulator/camera.h"

namespace qm::simulator {

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  std::wstring dir(buf, n <= MAX_PATH + 1 ? n : 0);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();  // keep "C:\"
  return win::Narrow(dir);
}

}  // namespace qm::simulator
