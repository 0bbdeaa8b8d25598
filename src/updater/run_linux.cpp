// The updater's window on Linux: GTK and WebKitGTK (shell/window.h).
#include <memory>
#include <string>

#include "base/path.h"
#include "capture/capture.h"
#include "packed/packed_tree.h"
#include "shell/window.h"
#include "updater/page_language.h"
#include "updater/run_window.h"

namespace qm::updater {

void RunWindow(const Settings& settings, const Setup& setup, wizard::Options options, const Seams& seams) {
  options.WindowPlatform = "linux";
  const auto service = StartWizard(std::move(options), seams);
  qm::shell::Settings window_settings;
  window_settings.service = service.get();
  window_settings.files = &qm::packed::Frontend();
  // Beside the journal: the configuration folder in real-storage modes, the
  // simulated camera's own folder in demo modes, which leave the
  // configuration folder alone.
  window_settings.dataDir = qm::JoinPath(qm::DirName(setup.Journal), "webview");
  window_settings.languages = PageLanguages(settings.locale, qm::shell::UserLanguages());
  const std::string dir = window_settings.dataDir;
  const auto w = OpenWindow<qm::shell::Window>(std::move(window_settings), dir);
  const ScreenshotWindow target{
      [&w] { return w->IsOpen(); },
      [&w] { return w->RunScriptAndWait("await window.refresh();"); },
      [&w] { return w->RunScriptAndWait("return window.refresh && window.refresh();"); },
      [&w](const std::string& path) { return capture::Save(*w, path); },
      [&w] { w->Quit(); },
  };
  if (seams.window) seams.window(*service, *w);
  RunBesideScreenshots(settings, *service, target, [&w] { w->Run(); });
}

}  // namespace qm::updater
