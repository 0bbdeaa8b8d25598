// The check on Windows: the browser lookup of "App Paths", the interface
// language, the message box and the shell's open.
// First: it sets up <windows.h> the way every Windows file here has it.
#include "base/com_scope.h"
#include "base/win32.h"

#include <shellapi.h>

// The system's header names MessageBoxA or MessageBoxW "MessageBox".
#undef MessageBox
#include "platform/app_browser.h"
#include "platform/message_box.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {
namespace {

using win::WidenLossy;

std::intptr_t shellOpen(std::string_view url) {
  win::ComScope com;
  const std::wstring file = WidenLossy(url);
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<std::intptr_t>(result);
}

unsigned uiLanguage() { return ::GetUserDefaultUILanguage(); }

}  // namespace

bool installed() { return platform::FindBrowser(platform::SystemBrowserLookup()).has_value(); }

int messageBox(std::string_view text, unsigned flags) { return platform::MessageBox(text, kCaption, flags); }

System realSystem() {
  return System{
      .installed = [] { return installed(); },
      .uiLanguage = uiLanguage,
      .messageBox = messageBox,
      .shellOpen = shellOpen,
  };
}

}  // namespace qm::webviewcheck
