// Replacing the journal on Windows: MoveFileExW replaces the old file in one
// step, and with write-through returns only once the move is on the disk.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "core/session.h"

namespace qm {
namespace {

// Replace an existing target, and return only after the move has been flushed to disk; the
// static_assert pins the combined flag value.
constexpr DWORD kReplaceWriteThrough = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;  // 9
static_assert(kReplaceWriteThrough == 9);

// Converts UTF-8 to UTF-16 for the wide API in two calls: the first, with no buffer, returns the
// length in wide characters, and the second fills a string of exactly that length. An empty input
// returns early rather than calling the API with a length of zero.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Builds "rename <from> <to>: <message>" from the system's US English text for `code`, converted
// to UTF-8 with trailing line breaks removed; when no text is found, "Windows error <code>" is
// used instead.
Error rename_error(DWORD code, const std::string& from, const std::string& to) {
  std::string text = "rename " + from + " " + to + ": ";
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string message;
  if (n != 0 && buf != nullptr) {
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    message.resize(static_cast<std::size_t>(len));
    ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), message.data(), len, nullptr, nullptr);
  }
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates buf, so it is released here even when
  // no conversion ran.
  if (buf != nullptr) ::LocalFree(buf);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(code);
  return Error::system(static_cast<int>(code), text + message, Error::SysDomain::win32);
}

}  // namespace

Status replaceJournal(const std::string& from, const std::string& to) {
  // A NUL inside either path would end the wide string early at c_str(), so the move would act on
  // a shorter name; such input is refused as an invalid parameter before any system call.
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return fail(rename_error(ERROR_INVALID_PARAMETER, from, to));
  }
  if (!::MoveFileExW(widen(from).c_str(), widen(to).c_str(), kReplaceWriteThrough)) {
    return fail(rename_error(::GetLastError(), from, to));
  }
  return {};
}

}  // namespace qm
