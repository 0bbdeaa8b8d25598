// The updater's entry: flags, -version, then start-up with the derived settings.
#include <cstdio>
#include <string>
#include <vector>

#include "updater/command_line.h"

int main(int argc, char** argv) {
  using qm::cli::CommandLine;
  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine cl = qm::cli::ParseCommandLine("updater", args);
  switch (cl.action) {
    case CommandLine::Action::version:
      std::printf("%s\n", qm::cli::VersionLine().c_str());
      return 0;
    case CommandLine::Action::help:
      std::fputs(cl.usage.c_str(), stdout);
      return 0;
    case CommandLine::Action::malformed:
      std::fprintf(stderr, "%s\n%s", cl.problem.c_str(), cl.usage.c_str());
      return 2;
    case CommandLine::Action::run:
      break;
  }
  // The window and the start-up sequence are not built yet; show what they would receive.
  const auto& s = cl.settings;
  std::printf("settings: simulated=%d preview=%d inspect=%d locale=\"%s\" debug-camera=\"%s\" "
              "demo-version=\"%s\" screenshot-folder=\"%s\"\n",
              s.simulated, s.preview, s.inspect, s.locale.c_str(), s.debug_camera.c_str(), s.demo_version.c_str(),
              s.screenshot_dir.c_str());
  std::printf("not yet built: start-up sequence, wizard, window\n");
  return 0;
}
