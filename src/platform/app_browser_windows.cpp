// The browser lookup on Windows: "App Paths" in the registry, and the file
// it names.
#include "base/win32.h"

#include <cwchar>

#include "platform/app_browser.h"

namespace qm::platform {
namespace {

std::optional<std::string> readAppPath(Hive hive, std::string_view program) {
  const HKEY root = hive == Hive::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const std::wstring key = win::WidenLossy(std::string(kAppPathsKey) + std::string(program));
  // RRF_RT_REG_SZ takes REG_EXPAND_SZ values too, expanded. The value may
  // grow between asking its size and reading it: ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LSTATUS read = ::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(), &got);
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS) return std::nullopt;
    text.resize(::wcsnlen(text.data(), text.size()));
    return win::Narrow(text);
  }
  return std::nullopt;
}

bool isFile(const std::string& path) {
  auto wide = win::Widen(path, "find");
  if (!wide) return false;
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

BrowserLookup SystemBrowserLookup() { return {readAppPath, isFile}; }

}  // namespace qm::platform
