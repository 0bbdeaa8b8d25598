// The updater's demo, measured: when its window first shows the rendered
// welcome screen, and how much memory the updater and its web view
// processes then take (PSS, all processes). Prints
//   rendered-ns <CLOCK_REALTIME at the first rendered frame>
//   pss-kib <sum over the process tree, one second later>
// then closes the window. Run by bench/run-window.sh under a virtual X server.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"
#include "window/process_tree.h"

namespace {

using namespace std::chrono_literals;

// Resolves once the welcome screen is in the page and two frames have been
// drawn since; throws before that.
constexpr char kRendered[] = R"(
  if (!document.querySelector("#app h1") || !document.querySelector("#app button")) throw new Error("not yet");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
)";

}  // namespace

int main(int argc, char** argv) {
  std::jthread watcher;
  qm::updater::Seams seams;
  seams.window = [&watcher](qm::wizard::Service&, qm::shell::Window& window) {
    watcher = std::jthread([&window] {
      while (window.IsOpen() && !window.RunScriptAndWait(kRendered)) std::this_thread::sleep_for(5ms);
      const auto rendered = std::chrono::system_clock::now().time_since_epoch();
      std::printf("rendered-ns %lld\n", static_cast<long long>(std::chrono::nanoseconds(rendered).count()));
      std::this_thread::sleep_for(1s);
      std::printf("pss-kib %ld\n", qm::bench::TreePssKib(static_cast<int>(::getpid())));
      std::fflush(stdout);
      window.Quit();
    });
  };
  return qm::updater::Run(argv[0], std::vector<std::string>(argv + 1, argv + argc), qm::packed::Assets(), seams);
}
