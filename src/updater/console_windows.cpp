// The updater is a GUI program: started from a terminal it has no console,
// and its standard streams lead nowhere unless they were redirected. The
// command line's answers then go to the console of the program that
// started it, as UTF-16 so that any code page shows them. Redirected
// streams are written as they are, the same bytes as on Linux.
#include "base/win32.h"

#include <mutex>

#include "updater/run_window.h"

namespace qm::updater {
namespace {

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN; }

// Attaches to the parent's console once, when a stream leads nowhere.
void reachConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    const bool out = usable(::GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err = usable(::GetStdHandle(STD_ERROR_HANDLE));
    if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The console's own handle for the streams that had none, and for no other.
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (!usable(console)) return;
    if (!out) ::SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (!err) ::SetStdHandle(STD_ERROR_HANDLE, console);
  });
}

void write(DWORD which, std::string_view text) {
  reachConsole();
  const HANDLE h = ::GetStdHandle(which);
  if (!usable(h)) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(h, &mode)) {
    const std::wstring wide = win::WidenLossy(text);
    ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty() && ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written > 0) {
    text.remove_prefix(written);
  }
}

}  // namespace

void WriteOut(std::string_view text) { write(STD_OUTPUT_HANDLE, text); }
void WriteErr(std::string_view text) { write(STD_ERROR_HANDLE, text); }

}  // namespace qm::updater
