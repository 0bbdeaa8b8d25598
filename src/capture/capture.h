// Captures of the window's screen, for the screenshot set.
#pragma once

#include <string>

#include "base/error.h"

namespace qm::shell {
class Window;
}

namespace qm::capture {

// The text of the error Save gives where no native capture exists.
inline constexpr const char* kUnavailable = "native screenshot capture is available on macOS only";

// Writes what the window shows into a PNG file at `path`. On Windows it
// writes nothing and always fails with kUnavailable.
Status Save(shell::Window& window, const std::string& path);

}  // namespace qm::capture
