// Starting the browser on Windows: the one "App Paths" names
// (platform/app_browser.h), by CreateProcessW with nothing inherited, else
// the shell's default browser.
#include "base/com_scope.h"
#include "base/win32.h"

#include <shellapi.h>

#include <cstdint>

#include "base/command_line_quote.h"
#include "platform/app_browser.h"
#include "shell/browser.h"

namespace qm::shell {
namespace {

class StartedBrowser final : public BrowserProcess {
 public:
  explicit StartedBrowser(HANDLE process) : process_(process) {}
  bool HasEnded() const override { return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }
  std::optional<ScreenRect> WindowRect() const override {
    struct Search {
      DWORD process;
      std::optional<ScreenRect> found;
    } search{::GetProcessId(process_.get()), std::nullopt};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(param);
          DWORD owner_process = 0;
          ::GetWindowThreadProcessId(window, &owner_process);
          RECT r{};
          if (owner_process != s.process || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr ||
              !::GetWindowRect(window, &r)) {
            return TRUE;
          }
          const ScreenRect rect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                                static_cast<int>(r.bottom - r.top)};
          const auto area = [](const ScreenRect& x) { return std::int64_t{x.width} * x.height; };
          if (!s.found || area(rect) > area(*s.found)) s.found = rect;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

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
  if (auto program = platform::FindBrowser(platform::SystemBrowserLookup())) {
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
