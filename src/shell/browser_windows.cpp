// Finding and starting the browser on Windows: "App Paths" in the registry,
// CreateProcessW with nothing inherited, else the shell's default browser.
#include "base/com_scope.h"
#include "base/win32.h"

#include <shellapi.h>

#include <cwchar>

#include "base/command_line_quote.h"
#include "shell/browser.h"

namespace qm::shell {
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

class StartedBrowser final : public BrowserProcess {
 public:
  explicit StartedBrowser(HANDLE process) : process_(process) {}
  bool HasEnded() const override { return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

 private:
  win::UniqueHandle process_;
};

Status openInDefaultBrowser(std::string_view address) {
  win::ComScope com;
  const std::wstring file = win::WidenLossy(address);
  const auto result =
      reinterpret_cast<std::intptr_t>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // 32 or less is a failure; the address is not named, it holds the secret.
  if (result <= 32) {
    return fail(Error::plain("open the page in the default browser: error " + std::to_string(result)));
  }
  return {};
}

}  // namespace

BrowserLookup SystemBrowserLookup() { return {readAppPath, isFile}; }

Result<std::unique_ptr<BrowserProcess>> StartBrowser(const std::string& program, std::string_view address,
                                                     std::string_view profile_dir, const WindowLook& look) {
  auto wide_program = win::Widen(program, "start");
  if (!wide_program) return fail(wide_program.error());
  auto line = JoinCommandLine(program, BrowserArguments(address, profile_dir, look));
  if (!line) return fail(Error::wrap(ErrorText("start ").path(program).add(": "), line.error()));
  // Widen's error would repeat the line, and with it the secret.
  auto wide_line = win::Widen(*line, "start");
  if (!wide_line) return fail(Error::plain(OpText("start", program, "the profile folder's name is not valid UTF-8")));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // No standard streams either: a browser left open must not hold the
  // output of whoever started the updater (a pipe would never end).
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION started{};
  // Nothing of this process is inherited: not its lock, not its standard
  // streams. The browser outlives the updater when the user leaves it open.
  if (!::CreateProcessW(wide_program->c_str(), wide_line->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    return fail(win::SystemError(::GetLastError(), "start", program));
  }
  ::CloseHandle(started.hThread);
  return std::unique_ptr<BrowserProcess>(std::make_unique<StartedBrowser>(started.hProcess));
}

Result<OpenedPage> OpenPageWindow(std::string_view address, std::string_view profile_dir, std::string_view language) {
  std::optional<Error> not_started;
  if (auto program = FindBrowser(SystemBrowserLookup())) {
    WindowLook look{std::nullopt, std::string(language)};
    if (const auto screen = ScreenUnderMouse()) look.place = BrowserWindowPlace(*screen);
    auto started = StartBrowser(*program, address, profile_dir, look);
    if (started) return OpenedPage{std::move(*started), *program};
    not_started = started.error();
  }
  if (auto opened = openInDefaultBrowser(address); !opened) {
    if (not_started) return fail(Error::wrap(not_started->words().add("; "), opened.error()));
    return fail(opened.error());
  }
  return OpenedPage{nullptr, ""};
}

}  // namespace qm::shell
