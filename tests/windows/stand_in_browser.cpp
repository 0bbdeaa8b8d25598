// A stand-in for the system's browser in the Windows tests: registered as
// msedge.exe under "App Paths" in a test's prefix (or started directly), it
// records how it was started and stays until the test ends it, as a browser
// stays while its window is open.
//   QM_STAND_IN_RECORD  file that receives, in UTF-8, the whole command line
//                       as the system gave it, then each argument (the
//                       program first) as the system's split reads it, one
//                       per line. It appears whole: written beside, then
//                       renamed.
// The stand-in ends with status 0 once the file "<record>.end" exists: the
// test's way of closing the window.
#include "base/win32.h"

#include <shellapi.h>

#include <string>

namespace {

using qm::win::Narrow;

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool record(const std::wstring& path) {
  const std::wstring line = ::GetCommandLineW();
  std::string text = Narrow(line) + "\n";
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
  for (int i = 0; argv != nullptr && i < count; ++i) text += Narrow(argv[i]) + "\n";
  ::LocalFree(argv);
  const std::wstring beside = path + L".part";
  const HANDLE file = ::CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  ::CloseHandle(file);
  return ok && ::MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain(int, wchar_t**) {
  const std::wstring path = qm::win::WidenLossy(qm::win::Getenv(L"QM_STAND_IN_RECORD"));
  if (path.empty() || !record(path)) return 3;
  const std::wstring end = path + L".end";
  while (!exists(end)) ::Sleep(50);
  return 0;
}
