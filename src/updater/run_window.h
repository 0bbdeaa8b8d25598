// The per-system half of the updater's run: the window around the wizard,
// and where the command line's answers are written.
#pragma once

#include <memory>
#include <string_view>

#include "updater/command_line.h"
#include "updater/run.h"
#include "updater/startup.h"
#include "wizard/service.h"

namespace qm::updater {

// Adds the window's routines to `options`, builds the wizard, opens the
// window and runs it until the application ends. Every failure ends the
// process through fatal.
void RunWindow(const Settings& settings, const Setup& setup, wizard::Options options, const Seams& seams);

// The wizard for `options` once the test seams have changed them; a failure
// ends the process through fatal.
std::unique_ptr<wizard::Service> StartWizard(wizard::Options options, const Seams& seams);

// The answers to -version, -h and a malformed command line, written where
// the user who typed it reads them (on Windows, the console of the program
// that started the updater when the streams lead nowhere).
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

}  // namespace qm::updater
