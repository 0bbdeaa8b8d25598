// The screenshot set: every preview screen in both languages, captured from
// the window into PNG files, for the documentation and for review.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "wizard/service.h"

namespace qm::updater {

// What the walk needs of the window.
struct ScreenshotWindow {
  std::function<bool()> isOpen;
  // Waits until the page answers. Empty where no script can be run in the
  // page (a browser's window), as is `refresh`.
  std::function<Status()> awaitPage;
  // Has the page fetch and draw the wizard's view, and waits until it has.
  std::function<Status()> refresh;
  std::function<Status(const std::string& path)> capture;
  std::function<void()> quit;
};

// Waits for the page to load, then for each catalogue language walks the
// wizard's preview screens: each is asked of the wizard, the page refreshed,
// and after a moment the window captured into <folder>/<language>-<screen>.png.
// A failed capture is written to standard error and the walk goes on. Ends
// the application at the end. Runs on a thread of its own.
void RunScreenshotSet(wizard::Service& service, const ScreenshotWindow& window, const std::string& folder);

}  // namespace qm::updater
