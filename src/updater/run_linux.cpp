// The updater's window on Linux: GTK and WebKitGTK (shell/window.h).
#include <memory>
#include <string>
#include <thread>

#include "base/fs_posix.h"
#include "base/path.h"
#include "capture/capture.h"
#include "packed/packed_tree.h"
#include "platform/folders.h"
#include "shell/window.h"
#include "updater/fatal.h"
#include "updater/page_language.h"
#include "updater/published_window.h"
#include "updater/run_window.h"
#include "updater/screenshot_set.h"

namespace {

// The routines lent to the wizard point at it: it lives as long as the process.
qm::updater::PublishedWindow<qm::shell::Window> published;

}  // namespace

namespace qm::updater {

void RunWindow(const Settings& settings, const Setup& setup, wizard::Options options, const Seams& seams) {
  options.WindowPlatform = "linux";
  published.lend(options);
  const auto service = StartWizard(std::move(options), seams);
  // The window comes last: the wizard's report-save and quit routines find
  // it when they are called.
  qm::shell::Settings window_settings;
  window_settings.service = service.get();
  window_settings.files = &qm::packed::Frontend();
  // Beside the journal: the configuration folder in real-storage modes, the
  // simulated camera's own folder in demo modes, which leave the
  // configuration folder alone.
  window_settings.dataDir = qm::JoinPath(qm::DirName(setup.Journal), "webview");
  window_settings.languages = PageLanguages(settings.locale, qm::shell::UserLanguages());
  // Made here, private like the journal's folder, before the web view makes it.
  if (auto made = qm::MakeDirs(window_settings.dataDir, 0700); !made) fatal(made.error());
  auto window = qm::shell::Window::New(std::move(window_settings));
  if (!window) fatal(window.error());
  published.publish(std::shared_ptr<qm::shell::Window>(std::move(*window)));
  std::thread screenshots;
  if (const std::string& folder = settings.screenshot_dir; !folder.empty()) {
    if (auto made = qm::MakeDirs(folder, 0755); !made) fatal(made.error());
    const auto w = published.get();
    ScreenshotWindow target{
        [w] { return w->IsOpen(); },
        [w] { return w->RunScriptAndWait("await window.refresh();"); },
        [w] { return w->RunScriptAndWait("return window.refresh && window.refresh();"); },
        [w](const std::string& path) { return capture::Save(*w, path); },
        [w] { w->Quit(); },
    };
    screenshots = std::thread([target, s = service.get(), folder] { RunScreenshotSet(*s, target, folder); });
  }
  if (seams.window) seams.window(*service, *published.get());
  published.get()->Run();
  if (screenshots.joinable()) screenshots.join();
  published.publish(nullptr);
}

}  // namespace qm::updater
