// Takes the session lock on the path given, says "held" and waits to be
// killed: the second updater of the lock tests.
#include <cstdio>
#include <string>

#include "base/win32.h"
#include "platform/session_lock.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  auto lock = qm::platform::Lock(qm::win::Narrow(argv[1]));
  std::puts(lock ? "held" : lock.error().text().c_str());
  std::fflush(stdout);
  if (!lock) return 1;
  ::Sleep(INFINITE);
  return 0;
}
