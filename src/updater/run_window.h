// The per-system half of the updater's run: the window around the wizard,
// and where the command line's answers are written.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "updater/command_line.h"
#include "updater/fatal.h"
#include "updater/run.h"
#include "updater/screenshot_set.h"
#include "updater/startup.h"
#include "wizard/service.h"

namespace qm::updater {

// Builds the wizard, opens the window and runs it until the application
// ends. Every failure ends the
// process through fatal.
void RunWindow(const Settings& settings, const Setup& setup, wizard::Options options, const Seams& seams);

// The wizard for `options` once the test seams have changed them; a failure
// ends the process through fatal.
std::unique_ptr<wizard::Service> StartWizard(wizard::Options options, const Seams& seams);

// The system's window W for `window_settings`, once its private folder
// `dir` (the web view's data, the browser's profile) is made; a failure ends
// the process through fatal.
template <class W, class S>
std::unique_ptr<W> OpenWindow(S window_settings, const std::string& dir) {
  // Made here, private like the journal's folder, before the window's own
  // code makes it.
  if (auto made = MakeDirs(dir, 0700); !made) fatal(made.error());
  auto window = W::New(std::move(window_settings));
  if (!window) fatal(window.error());
  return std::move(*window);
}

// Runs the window's main loop `run` until the application ends, with the
// screenshot walk over `target` beside it when the settings ask for one.
void RunBesideScreenshots(const Settings& settings, wizard::Service& service, const ScreenshotWindow& target,
                          const std::function<void()>& run);

// The answers to -version, -h and a malformed command line, written where
// the user who typed it reads them (on Windows, the console of the program
// that started the updater when the streams lead nowhere).
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

}  // namespace qm::updater
