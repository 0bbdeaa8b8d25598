// The system's save dialog for the report. It runs on a thread of its own
// with COM set up as the dialog wants, whatever thread the wizard calls
// from, and is held by a hidden topmost window: the updater has no window
// of its own, and the dialog must not open behind the browser. The hidden
// window takes the place of the browser's, so that the dialog, centred on
// its owner, opens over the page that asked for it.
#include "base/win32.h"

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/com_scope.h"
#include "shell/report_save.h"

namespace qm::shell {
namespace {

// Owns the hidden window that the dialog belongs to.
class HiddenOwner {
 public:
  explicit HiddenOwner(const ScreenRect& place)
      : window_(::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"Quellmark", WS_POPUP, place.left,
                                  place.top, place.width, place.height, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                                  nullptr)) {}
  HiddenOwner(const HiddenOwner&) = delete;
  HiddenOwner& operator=(const HiddenOwner&) = delete;
  ~HiddenOwner() {
    if (window_ != nullptr) ::DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// A folder of the user's that the system knows, or empty.
std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) out = win::Narrow(path);
  ::CoTaskMemFree(path);
  return out;
}

// The dialog, titled with the wizard's prompt as the other systems' are.
Result<std::optional<std::string>> showDialog(const std::string& prompt, const ScreenRect& over) {
  const win::ComScope com;
  HiddenOwner owner(over);
  std::vector<wchar_t> path(32768, L'\0');
  const std::wstring name = win::WidenLossy(kReportFileName);
  std::copy(name.begin(), name.end(), path.begin());
  // One filter, "JSON" for *.json; the list ends in two NULs.
  static constexpr wchar_t kFilter[] = L"JSON\0*.json\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner.get();
  dialog.lpstrFilter = kFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrDefExt = L"json";
  const std::wstring folder =
      win::WidenLossy(ReportFolder({knownFolder(FOLDERID_Documents), knownFolder(FOLDERID_Downloads)}));
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  const std::wstring title = win::WidenLossy(prompt);
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  const BOOL chosen = ::GetSaveFileNameW(&dialog);
  const DWORD problem = chosen ? 0 : ::CommDlgExtendedError();
  if (chosen) return win::Narrow(path.data());
  if (problem == 0) return std::nullopt;  // cancelled
  char code[16];
  std::snprintf(code, sizeof code, "0x%04lx", static_cast<unsigned long>(problem));
  return fail(Error::plain(std::string("report dialog: error ") + code));
}

}  // namespace

Result<std::optional<std::string>> ChooseReportPath(const std::string& prompt, const ScreenRect& over) {
  std::optional<Result<std::optional<std::string>>> outcome;
  std::thread([&outcome, &prompt, &over] { outcome.emplace(showDialog(prompt, over)); }).join();
  return std::move(*outcome);
}

}  // namespace qm::shell
