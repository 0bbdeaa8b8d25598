// The single way every start-up failure ends the process.
#pragma once

#include "base/error.h"

namespace qm::updater {

// Writes the error's text and a newline to standard error, shows it in the
// "Quellmark" error message box (only where a display exists), and ends the
// process with status 1 without running exit handlers: a session lock taken
// during start-up is left for the system to free.
[[noreturn]] void fatal(const Error& error);
// The same, with the box showing `text` under `title` instead of the error.
[[noreturn]] void fatal(const Error& error, const std::string& title, const std::string& text);

}  // namespace qm::updater
