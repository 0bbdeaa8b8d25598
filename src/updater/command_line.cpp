/*
 * Registers the updater's flags on a FlagSet, parses the arguments with it and turns the filled
 * Flags into start-up Settings. ParseCommandLine builds the usage text before parsing, so help and
 * malformed results carry it too; settings are derived only after a successful parse.
 */
#include "updater/command_line.h"

#include "base/ascii.h"
#include "core/version.h"

namespace qm::updater {

void DefineFlags(FlagSet& set, Flags& f) {
  set.addBool("version", &f.version, "print tool version and build date, then exit");
  set.addBool("demo", &f.demo, "interactive simulated camera; no real devices");
  set.addString("demo-version", &f.demo_version, "starting firmware for a separate fake camera (also enables demo)");
  set.addString("debug-camera", &f.debug_camera, "owned temporary folder for the simulated camera");
  set.addBool("preview", &f.preview, "read-only native screen fixture (no interaction)");
  set.addBool("inspect", &f.inspect, "walk the real storage read-only; no files are written");
  set.addString("screenshot-set", &f.screenshot_set, "capture macOS preview screens in both languages and exit");
  set.addString("locale", &f.locale, "en or zh-Hans");
}

Settings Derive(const Flags& f) {
  Settings s;
  // A starting firmware for the fake camera implies demo mode, and a screenshot folder implies
  // preview, whatever -demo and -preview say.
  s.simulated = f.demo || !f.demo_version.empty();
  s.preview = f.preview || !f.screenshot_set.empty();
  s.inspect = f.inspect;
  s.locale = f.locale;
  s.debug_camera = f.debug_camera;
  s.demo_version = f.demo_version;
  s.screenshot_dir = f.screenshot_set;
  return s;
}

std::string VersionLine() {
  return std::string(kProductName) + " v" + std::string(kToolVersion) + " \u00b7 " + std::string(kBuildDate);
}

std::string ProgramName(std::string_view argv0) {
  const auto slash = argv0.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  constexpr std::string_view kExe = ".exe";
  // The size test keeps a bare ".exe" as the name, while "C:\tools\Updater.EXE" gives "Updater".
  if (name.size() > kExe.size() && AsciiEqualFold(name.substr(name.size() - kExe.size()), kExe)) {
    name.remove_suffix(kExe.size());
  }
  // Reached for an empty argv[0] or one ending in a separator.
  if (name.empty()) return "updater";
  return std::string(name);
}

CommandLine ParseCommandLine(std::string_view program, std::span<const std::string> args) {
  Flags flags;
  FlagSet set;
  DefineFlags(set, flags);
  CommandLine cl;
  cl.usage = set.usage(program);
  auto parsed = set.parse(args);
  switch (parsed.outcome) {
    case FlagSet::Outcome::help: cl.action = CommandLine::Action::help; return cl;
    case FlagSet::Outcome::malformed:
      cl.action = CommandLine::Action::malformed;
      cl.problem = parsed.problem;
      return cl;
    case FlagSet::Outcome::ok: break;
  }
  // -version wins over running even when other flags are set; settings are still derived.
  cl.action = flags.version ? CommandLine::Action::version : CommandLine::Action::run;
  cl.settings = Derive(flags);
  return cl;
}

}  // namespace qm::updater
