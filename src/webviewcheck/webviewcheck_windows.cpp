// First: it sets up <windows.h> the way every Windows file here has it.
#include "base/com_scope.h"
#include "base/win32.h"

#include <shellapi.h>

// The system's header names MessageBoxA or MessageBoxW "MessageBox".
#undef MessageBox
#include "platform/message_box.h"
#include "webviewcheck/registry.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {
namespace {

using win::WidenLossy;

// Owns one open registry key; closes it on every way out.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

std::intptr_t shellOpen(std::string_view url) {
  win::ComScope com;
  const std::wstring file = WidenLossy(url);
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<std::intptr_t>(result);
}

unsigned uiLanguage() { return ::GetUserDefaultUILanguage(); }

}  // namespace

Reading readRegistry(Place place) {
  const HKEY root = place.hive == Hive::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const REGSAM view = place.view == View::bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  RegKey key;
  if (::RegOpenKeyExW(root, WidenLossy(kClientKey).c_str(), 0, KEY_QUERY_VALUE | view, key.out()) != ERROR_SUCCESS) {
    return std::unexpected(Unreadable::missing);
  }
  const std::wstring name = WidenLossy(kVersionValue);
  // The value may change between asking its size and reading it; ask again.
  for (;;) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::unexpected(Unreadable::missing);
    }
    if (type != REG_SZ) return std::unexpected(Unreadable::notString);
    // Room for an odd byte count and a terminator the value may lack.
    std::wstring text(bytes / sizeof(wchar_t) + 2, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LSTATUS read =
        ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS) return std::unexpected(Unreadable::missing);
    if (type != REG_SZ) return std::unexpected(Unreadable::notString);
    text.resize(got / sizeof(wchar_t));
    // A stored string normally ends with its terminator; the text stops at the first.
    if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    return win::Narrow(text);
  }
}

bool installed() { return installed(readRegistry); }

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
