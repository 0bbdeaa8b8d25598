// The browser that shows the updater's page as its window on Windows: the
// system's Chromium-based browser (Edge, else Chrome: platform/app_browser.h)
// in application mode, on an address that carries a one-time code in its
// fragment only. The arguments are plain rules, tested everywhere; starting
// the browser is the system's (browser_windows.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/window_place.h"

namespace qm::shell {

// "http://127.0.0.1:<port>/#code=<code>": the fragment never leaves the
// browser, so the code is in no request line and no server log; the page
// trades it for the run's secret (shell/page_code.h).
std::string PageAddress(int port, std::string_view code);

// How the window opens: its place (in the browser's pixels; without one,
// the window's size of window_place.h wherever the browser puts it) and the
// browser's language (without one, its own).
struct WindowLook {
  std::optional<ScreenRect> place;
  std::string language;
};

// The browser's arguments: the address as an application window, a profile
// folder of its own, the look, and no first-run or default-browser prompts.
std::vector<std::string> BrowserArguments(std::string_view address, std::string_view profile_dir,
                                          const WindowLook& look = {});

// A browser process the updater started; closed (never ended) when dropped.
class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  virtual bool HasEnded() const = 0;
  // Where its window is now, in the screen's pixels: its largest visible
  // top-level window; none when it shows none (yet, or any more).
  virtual std::optional<ScreenRect> WindowRect() const { return std::nullopt; }
};

// Where the page was opened: a process to watch, or none when the default
// browser opened it (no process of ours to watch).
struct OpenedPage {
  std::unique_ptr<BrowserProcess> process;
  std::string browser;  // the program started; empty for the default browser
};

// Starts `program` with BrowserArguments and nothing inherited. The error
// names the program, never the address.
Result<std::unique_ptr<BrowserProcess>> StartBrowser(const std::string& program, std::string_view address,
                                                     std::string_view profile_dir, const WindowLook& look = {});

// The found browser, centred on the screen that holds the mouse
// (shell/window_place.h) in `language`, else (none found, or it would not
// start) the user's default browser on the address. The error never repeats
// the address.
Result<OpenedPage> OpenPageWindow(std::string_view address, std::string_view profile_dir,
                                  std::string_view language = {});

}  // namespace qm::shell
