// Opens the file given as another program does that reads it without
// sharing its deletion (an antivirus, an indexer, a backup tool), says
// "held", keeps it open for the milliseconds given, then closes it and ends.
#include <cstdio>
#include <cstdlib>

#include "base/win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  qm::win::UniqueHandle file(::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    std::printf("open failed: %lu\n", ::GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  return 0;
}
