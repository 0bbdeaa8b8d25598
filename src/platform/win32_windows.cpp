/*
 * Reads an environment variable as UTF-8: one call sizes it, a second copies it.
 */
#include "platform/win32.h"

namespace qm::platform::win {

std::string Getenv(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
  // On success got excludes the terminator; a value that grew between the two calls gives empty.
  value.resize(got < n ? got : 0);
  return Narrow(value);
}

}  // namespace qm::platform::win
