/*
 * Saves a screenshot by handing the path to the window's own Capture.
 */
#include "capture/capture.h"

#include "shell/window.h"

namespace qm::capture {

Status Save(shell::Window& window, const std::string& path) { return window.Capture(path); }

}  // namespace qm::capture
