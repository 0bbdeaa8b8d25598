// The updater's window on Windows: the system's browser in application mode
// on the page served by this process (shell/browser_window.h).
#include <memory>
#include <string>
#include <thread>

#include "base/fs.h"
#include "base/path.h"
#include "capture/capture.h"
#include "packed/packed_tree.h"
#include "platform/folders.h"
#include "shell/browser_window.h"
#include "updater/fatal.h"
#include "updater/page_language.h"
#include "updater/published_window.h"
#include "updater/run_window.h"
#include "updater/screenshot_set.h"

namespace {

// The routines lent to the wizard point at it: it lives as long as the process.
qm::updater::PublishedWindow<qm::shell::BrowserWindow> published;

}  // namespace

namespace qm::updater {

void RunWindow(const Settings& settings, const Setup& setup, wizard::Options options, const Seams& seams) {
  published.lend(options);
  const auto service = StartWizard(std::move(options), seams);
  // The browser's own profile, beside the journal: the configuration folder
  // in real-storage modes, the simulated camera's folder in demo modes.
  qm::shell::BrowserWindowSettings window_settings;
  window_settings.files = &qm::packed::Frontend();
  window_settings.profileDir = qm::JoinPath(qm::DirName(setup.Journal), "browser");
  window_settings.language = BrowserLanguage(settings.locale);
  if (auto made = qm::MakeDirs(window_settings.profileDir, 0700); !made) fatal(made.error());
  auto window = qm::shell::BrowserWindow::New(std::move(window_settings));
  if (!window) fatal(window.error());
  published.publish(std::shared_ptr<qm::shell::BrowserWindow>(std::move(*window)));
  std::thread screenshots;
  if (const std::string& folder = settings.screenshot_dir; !folder.empty()) {
    if (auto made = qm::MakeDirs(folder, 0755); !made) fatal(made.error());
    const auto w = published.get();
    // No script can be run in a browser's page, and there is no capture:
    // the walk says so for every screen and ends.
    ScreenshotWindow target{
        [w] { return w->IsOpen(); },
        nullptr,
        nullptr,
        [](const std::string&) -> Status { return fail(Error::plain(capture::kUnavailable)); },
        [w] { w->End(); },
    };
    screenshots = std::thread([target, s = service.get(), folder] { RunScreenshotSet(*s, target, folder); });
  }
  const auto ran = published.get()->Run(*service);
  if (screenshots.joinable()) screenshots.join();
  published.publish(nullptr);
  if (!ran) fatal(ran.error());
}

}  // namespace qm::updater
