// The updater's window on Windows: the system's browser in application mode
// on the page served by this process (shell/browser_window.h).
#include <memory>
#include <string>

#include "base/fs.h"
#include "base/path.h"
#include "base/scope_exit.h"
#include "base/win32.h"
#include "capture/capture.h"
#include "packed/packed_tree.h"
#include "platform/folders.h"
#include "shell/browser_window.h"
#include "updater/page_language.h"
#include "updater/run_window.h"
#include "updater/startup.h"

namespace {

// The browser's own profile, a whole Chromium profile: never in the roaming
// folder, which follows the user from PC to PC in a domain. With real
// cards it is %LOCALAPPDATA%\QuellmarkFirmwareUpdater\browser; in demo
// modes it lies beside the simulated camera's journal, in the temporary
// folder.
std::string profileDir(const qm::updater::Setup& setup) {
  const std::string local = qm::win::Getenv(L"LOCALAPPDATA");
  if (setup.Package != nullptr || local.empty()) return qm::JoinPath(qm::DirName(setup.Journal), "browser");
  return qm::JoinPath(qm::JoinPath(local, std::string(qm::updater::kConfigFolder)), "browser");
}

}  // namespace

namespace qm::updater {

void RunWindow(const Settings& settings, const Setup& setup, wizard::Options options, const Seams& seams) {
  const auto service = StartWizard(std::move(options), seams);
  qm::shell::BrowserWindowSettings window_settings;
  window_settings.files = &qm::packed::Frontend();
  window_settings.profileDir = profileDir(setup);
  window_settings.language = BrowserLanguage(settings.locale);
  // A second start waits for this one while it finishes a step without a
  // window; the marker goes with this process's end of running.
  const std::string finishing = qm::JoinPath(qm::DirName(setup.Journal), std::string(kFinishingName));
  window_settings.onFinishing = [finishing] {
    qm::ignore(qm::CreateNewFile(finishing, 0600), "without the marker a second start is refused at once, as before");
  };
  qm::ScopeExit unmark([&finishing] {
    qm::ignore(qm::RemovePath(finishing), "the next start that takes the lock removes a marker left");
  });
  const std::string dir = window_settings.profileDir;
  const auto w = OpenWindow<qm::shell::BrowserWindow>(std::move(window_settings), dir);
  // No script can be run in a browser's page, and there is no capture: the
  // walk says so for every screen and ends.
  const ScreenshotWindow target{
      [&w] { return w->IsOpen(); },
      nullptr,
      nullptr,
      [](const std::string&) -> Status { return fail(Error::plain(capture::kUnavailable)); },
      [&w] { w->End(); },
  };
  Status ran;
  RunBesideScreenshots(settings, *service, target, [&] { ran = w->Run(*service); });
  if (!ran) fatal(ran.error());
}

}  // namespace qm::updater
