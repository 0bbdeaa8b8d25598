// The screenshot set: every preview screen in both languages, captured from
// the window into PNG files, for the documentation and for review.
#pragma once

#include <string>

#include "shell/window.h"
#include "wizard/service.h"

namespace qm::updater {

// Waits for the page to load, then for "en" and "zh-Hans" walks the
// wizard's preview screens: each is asked of the wizard, the page refreshed,
// and after a moment the window captured into <folder>/<language>-<screen>.png.
// A failed capture is written to standard error and the walk goes on. Ends
// the application at the end. Runs on a thread of its own.
void RunScreenshotSet(wizard::Service& service, shell::Window& window, const std::string& folder);

}  // namespace qm::updater
