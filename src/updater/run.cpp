// The updater's entry: flags, -version, then start-up with the derived
// settings; the window is the system's (run_linux.cpp, run_windows.cpp).
#include "updater/run.h"

#include <thread>

#include "updater/command_line.h"
#include "updater/fatal.h"
#include "updater/run_window.h"
#include "updater/start_failure.h"
#include "updater/startup.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::updater {

// A failure from Service::New ends the process in fatal, so the dereference below is reached only
// with a built service.
std::unique_ptr<wizard::Service> StartWizard(wizard::Options options, const Seams& seams) {
  if (seams.options) seams.options(options);
  auto service = qm::wizard::Service::New(std::move(options));
  if (!service) fatal(service.error());
  return std::move(*service);
}

void RunBesideScreenshots(const Settings& settings, wizard::Service& service, const ScreenshotWindow& target,
                          const std::function<void()>& run) {
  // The thread captures target and service by reference and folder by copy; joining it after run
  // returns keeps both references alive for as long as the walk uses them.
  std::thread screenshots;
  if (const std::string& folder = settings.screenshot_dir; !folder.empty()) {
    if (auto made = MakeDirs(folder, 0755); !made) fatal(made.error());
    screenshots = std::thread([&target, &service, folder] { RunScreenshotSet(service, target, folder); });
  }
  // The walk calls the window's quit when it ends, which lets this main loop return so the join
  // below can finish.
  run();
  if (screenshots.joinable()) screenshots.join();
}

int Run(std::string_view argv0, const std::vector<std::string>& args, const AssetTree& assets, const Seams& seams) {
  // Exit statuses: 0 after -version or help, 2 after a malformed command line, otherwise 0 once
  // the window has closed and the lock is released.
  const CommandLine cl = ParseCommandLine(ProgramName(argv0), args);
  switch (cl.action) {
    case CommandLine::Action::version: WriteOut(VersionLine() + "\n"); return 0;
    case CommandLine::Action::help: WriteOut(cl.usage); return 0;
    case CommandLine::Action::malformed: WriteErr(cl.problem + "\n" + cl.usage); return 2;
    case CommandLine::Action::run: break;
  }
  // Nothing is written before the check for the window's browser; a missing
  // one has been explained to the user, so the process ends quietly.
  if (!qm::webviewcheck::Ensure(cl.settings.locale)) return 0;
  // Read once, so the wait notice and any failure message choose the same language as the runtime
  // check did.
  const unsigned uiLanguage = qm::webviewcheck::realSystem().uiLanguage();
  // The callback is invoked only when another updater that is finishing its step holds the lock;
  // the notice it returns is kept for the length of the wait.
  auto setup = SetUpStorageAndJournal(cl.settings, assets, [&] {
    const auto shown = WaitMessage(assets, cl.settings.locale, uiLanguage);
    return qm::platform::Notice::Show(shown.text, shown.title);
  });
  if (!setup) {
    const auto shown = StartFailureMessage(setup.error(), assets, cl.settings.locale, uiLanguage);
    fatal(setup.error(), shown.title, shown.text);
  }
  RunWindow(cl.settings, *setup, MakeOptions(cl.settings, *setup), seams);
  // The lock is released only after RunWindow returns, so it is held for the window's whole life;
  // a failed release still ends the process through fatal.
  if (setup->Lock) {
    if (auto released = setup->Lock->Release(); !released) fatal(released.error());
  }
  return 0;
}

}  // namespace qm::updater
