// The updater's entry: flags, -version, then start-up with the derived settings.
#include <cstdio>
#include <string>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/command_line.h"
#include "updater/fatal.h"
#include "updater/startup.h"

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
  // The web view runtime is linked on Linux, so the runtime check passes.
  auto prepared = qm::startup::Prepare(cl.settings, qm::packed::Assets());
  if (!prepared) qm::fatal(prepared.error());
  auto service = qm::wizard::Service::New(qm::startup::MakeOptions(cl.settings, *prepared));
  if (!service) qm::fatal(service.error());
  // The desktop window is not built yet: report what start-up prepared.
  const auto view = (*service)->Snapshot();
  std::printf("journal: %s\nscreen: %s\nwindow: not built yet; the demo runs in a browser through preview-server\n",
              prepared->journal.c_str(), view.State.c_str());
  if (prepared->lock) {
    if (auto released = prepared->lock->Release(); !released) qm::fatal(released.error());
  }
  return 0;
}
