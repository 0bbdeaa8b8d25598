// The updater's demo, measured: when its window first shows the rendered
// welcome screen, and how much memory the updater and its web view
// processes then take (PSS, all processes). Prints
//   rendered-ns <CLOCK_REALTIME at the first rendered frame>
//   pss-kib <sum over the process tree, one second later>
// then closes the window. Run by bench/run-window.sh under a virtual X server.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"

namespace {

using namespace std::chrono_literals;

// Resolves once the welcome screen is in the page and two frames have been
// drawn since; throws before that.
constexpr char kRendered[] = R"(
  if (!document.querySelector("#app h1") || !document.querySelector("#app button")) throw new Error("not yet");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
)";

std::map<int, int> ParentsOfAll() {
  std::map<int, int> parent;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return parent;
  while (dirent* e = ::readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name may hold spaces and brackets: fields follow the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  ::closedir(proc);
  return parent;
}

long PssKib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) return std::atol(line.c_str() + 4);
  }
  return 0;
}

long TreePssKib(int root) {
  const auto parent = ParentsOfAll();
  long total = 0;
  for (const auto& [pid, ppid] : parent) {
    for (int p = pid; p > 1;) {
      if (p == root) {
        total += PssKib(pid);
        break;
      }
      const auto up = parent.find(p);
      if (up == parent.end()) break;
      p = up->second;
    }
  }
  return total;
}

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
      std::printf("pss-kib %ld\n", TreePssKib(static_cast<int>(::getpid())));
      std::fflush(stdout);
      window.Quit();
    });
  };
  return qm::updater::Run(std::vector<std::string>(argv + 1, argv + argc), qm::packed::Assets(), seams);
}
