// preview-server: the updater's wizard behind the HTTP form of the page's
// bridge, for browsers and tests on a machine without the desktop window.
// It takes the updater's flags and makes the updater's own start-up choices
// (storage, journal, its folder and the lock), then prints its address as
// the first line on standard output, followed by how to use it.
//
// With -secret it serves the page as the updater's window on Windows does:
// every call must carry a secret of the run, which the page gets for the
// one-time code of the printed address's fragment, and the page's life (the
// code traded, its heartbeat and its going) is told on standard error as
// "page seen" and "page gone".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/report_file.h"
#include "packed/packed_tree.h"
#include "shell/http_host.h"
#include "updater/command_line.h"
#include "updater/startup.h"
#include "wizard/service.h"

namespace {

[[noreturn]] void die(const qm::Error& e) {
  std::fprintf(stderr, "preview-server: %s\n", e.text().c_str());
  std::exit(1);
}

[[noreturn]] void usageError(const std::string& problem, const std::string& usage) {
  std::fprintf(stderr, "preview-server: %s\n%s", problem.c_str(), usage.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  qm::updater::FlagSet set;
  qm::updater::Flags flags;
  std::string listen = "127.0.0.1:0";
  std::string reportFile;
  bool secretMode = false;
  qm::updater::DefineFlags(set, flags);
  set.addString("listen", &listen, "serve on 127.0.0.1:PORT; port 0 picks a free one");
  set.addString("report-file", &reportFile, "file that \"Save update report\" writes (mode 0600)");
  set.addBool(
      "secret", &secretMode,
      "require a secret of the run on every call, given for the one-time code in the printed address's fragment");
  const std::string usage = set.usage("preview-server");

  const auto parsed = set.parse(args);
  if (parsed.outcome == qm::updater::FlagSet::Outcome::help) {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == qm::updater::FlagSet::Outcome::malformed) usageError(parsed.problem, usage);
  if (flags.version) {
    std::printf("%s\n", qm::updater::VersionLine().c_str());
    return 0;
  }
  if (!flags.screenshot_set.empty()) {
    usageError("-screenshot-set belongs to the desktop window; use -preview here", usage);
  }
  const auto port = qm::shell::ParseListen(listen);
  if (!port) usageError(port.error().text(), usage);

  const qm::updater::Settings settings = qm::updater::Derive(flags);
  auto setup = qm::updater::SetUpStorageAndJournal(settings, qm::packed::Assets());
  if (!setup) die(setup.error());

  qm::shell::HttpHostSettings hostSettings{.files = &qm::packed::Frontend()};
  std::string fragment;
  if (secretMode) {
    auto secret = qm::RandomHex(32);
    if (!secret) die(secret.error());
    hostSettings.callHeader = "X-Quellmark-Secret";
    hostSettings.callValue = *secret;
    hostSettings.callValueIsSecret = true;
    hostSettings.onPage = [](qm::shell::PageEvent event) {
      std::fputs(event == qm::shell::PageEvent::gone ? "page gone\n" : "page seen\n", stderr);
    };
  }
  // Without a file named, the page's browser gets the report as a download.
  if (!reportFile.empty()) {
    hostSettings.saveReport =
        [reportFile](const qm::wizard::ReportFile& report) -> qm::Result<qm::wizard::SaveOutcome> {
      if (auto written = qm::WriteReportFile(reportFile, report.Bytes); !written) return qm::fail(written.error());
      std::printf("update report saved as %s\n", reportFile.c_str());
      std::fflush(stdout);
      return qm::wizard::SaveOutcome::saved;
    };
  }
  qm::shell::HttpHost server(std::move(hostSettings));
  const auto bound = server.Bind(*port);
  if (!bound) die(bound.error());

  qm::wizard::Options opts = qm::updater::MakeOptions(settings, *setup);
  auto service = qm::wizard::Service::New(std::move(opts));
  if (!service) die(service.error());

  if (secretMode) {
    // Made last, so that its minute starts as the address is printed.
    auto code = server.IssueCode();
    if (!code) die(code.error());
    fragment = "#code=" + *code;
  }
  std::printf("http://127.0.0.1:%d/%s\n", *bound, fragment.c_str());
  std::printf("Open this address in a web browser. Ctrl+C, or Close on the page, ends the server.\n");
  if (!reportFile.empty()) std::printf("\"Save update report\" writes %s.\n", reportFile.c_str());
  std::fflush(stdout);
  server.Serve(**service);
  std::printf("The updater has ended.\n");
  if (setup->Lock) qm::ignore(setup->Lock->Release(), "the process ends, and the system lets go of the lock with it");
  return 0;
}
