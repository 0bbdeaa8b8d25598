/*
 * Converts between UTF-8 and UTF-16 for Win32 calls, reads environment variables, and builds
 * errors from Win32 codes with the system's English message and a meaning other code can test.
 * Each conversion first asks the system for the output length, then converts into a buffer of
 * exactly that size.
 */
#include "base/win32.h"

namespace qm::win {

std::wstring WidenLossy(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

Result<std::wstring> Widen(std::string_view text, std::string_view op) {
  // The NUL test comes before any conversion, so such a text gives ERROR_INVALID_PARAMETER with
  // the "invalid argument" text.
  if (text.find('\0') != std::string_view::npos) return fail(SystemError(ERROR_INVALID_PARAMETER, op, text));
  if (text.empty()) return std::wstring();
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail the length query with 0 instead of turning into
  // U+FFFD.
  if (n <= 0) return fail(SystemError(ERROR_NO_UNICODE_TRANSLATION, op, text));
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ErrorText(DWORD code) {
  // Fixed text, so this code reads "invalid argument" as the header promises.
  if (code == ERROR_INVALID_PARAMETER) return "invalid argument";
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n != 0 && buf != nullptr) text = Narrow(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // If there is no message, or only blanks, the code itself is named.
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

Error SystemError(DWORD code, std::string_view op, std::string_view path) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += ErrorText(code);
  using M = Error::SysMeaning;
  M meaning = M::other;
  // Only these codes get a meaning, and every other code stays other.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: meaning = M::not_found; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: meaning = M::exists; break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT: meaning = M::device_failed; break;
    case ERROR_WRITE_PROTECT: meaning = M::read_only; break;
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST: meaning = M::device_gone; break;
    default: break;
  }
  return Error::system(static_cast<int>(code), std::move(text), Error::SysDomain::win32, meaning);
}

std::string Getenv(const wchar_t* name) {
  // Asked with no buffer, the call gives the size including the terminating NUL, and 0 when the
  // variable is unset.
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
  // On success got excludes the NUL and is below n. If the value grew between the two calls, got
  // is at least n and the result is empty.
  value.resize(got < n ? got : 0);
  return Narrow(value);
}

}  // namespace qm::win
