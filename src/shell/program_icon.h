// The updater's icon file (.ico), whole, as updater.exe carries it (the
// resource ICONFILE of packaging/windows/updater.rc.in), which the window's
// page gets as /favicon.ico so that its window shows the program's icon.
// Windows only (program_icon_windows.cpp).
#pragma once

#include <string_view>

namespace qm::shell {

// The icon's bytes, which live as long as the program; empty in a program
// without them (the test programs).
std::string_view ProgramIconFile();

}  // namespace qm::shell
