// The updater's eight flags and the settings derived from them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "updater/flags.h"

namespace qm::updater {

struct Flags {
  bool version = false;
  bool demo = false;
  std::string demo_version;
  std::string debug_camera;
  bool preview = false;
  bool inspect = false;
  std::string screenshot_set;
  std::string locale;
};

// What start-up needs to know.
struct Settings {
  bool simulated = false;
  bool preview = false;
  bool inspect = false;
  std::string locale;  // raw, as given
  std::string debug_camera;
  std::string demo_version;
  std::string screenshot_dir;
  bool operator==(const Settings&) const = default;
};

// Defines the eight flags on `set`, writing into `flags`. Other executables
// add their own flags beside them.
void DefineFlags(FlagSet& set, Flags& flags);
Settings Derive(const Flags& flags);

// "Quellmark Firmware Updater v0.3.4 · 20261103"
std::string VersionLine();

struct CommandLine {
  enum class Action { run, version, help, malformed };
  Action action = Action::run;
  Settings settings;
  std::string problem;  // for malformed
  std::string usage;
};

// The name the program was called by, for its usage text: the last part of
// argv[0] (after "/" or "\\"), without a ".exe" in any letter case, so that
// the installed program reads "quellmark-updater" and updater.exe "updater".
// "updater" when argv[0] names nothing.
std::string ProgramName(std::string_view argv0);

CommandLine ParseCommandLine(std::string_view program, std::span<const std::string> args);

}  // namespace qm::updater
