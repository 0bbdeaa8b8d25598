// The updater with a removable-volume listing that takes several seconds, so
// that a test can try to close the window while an action runs. The test
// drives it through files in $QM_TEST_MARKS: it creates "go" once the page
// is drawn, which makes the page itself call the wizard's "begin" and
// "start" actions; the listing creates "listing" when it starts and
// "listed" when it ends.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "packed/packed_tree.h"
#include "updater/run.h"
#include "updater/slow_listing.h"

namespace {

using namespace std::chrono_literals;

std::string Marks() {
  const char* dir = std::getenv("QM_TEST_MARKS");
  return dir != nullptr ? dir : ".";
}

// Run in the page, through the shell's own runtime module and bridge.
constexpr char kStartAnUpdate[] = R"(
  import("/shell/runtime.js").then(async (shell) => {
    const act = (request) => shell.call("quellmark/updater/internal/wizard.Service.Act", request);
    await act({ Action: "begin" });
    await act({ Action: "start", Battery: true, Backup: true, PhotoTaken: true });
  });
)";

}  // namespace

int main(int argc, char** argv) {
  std::jthread driver;
  qm::updater::Seams seams;
  seams.options = [](qm::wizard::Options& o) {
    o.Storage = std::make_shared<qm::testing::SlowListing>(o.Storage, Marks());
  };
  seams.window = [&driver](qm::wizard::Service&, qm::shell::Window& window) {
    driver = std::jthread([&window](std::stop_token stop) {
      while (!stop.stop_requested() && !std::filesystem::exists(Marks() + "/go")) std::this_thread::sleep_for(50ms);
      if (!stop.stop_requested()) window.RunScript(kStartAnUpdate);
    });
  };
  const int status = qm::updater::Run(argc > 0 ? argv[0] : "", std::vector<std::string>(argv + 1, argv + argc),
                                      qm::packed::Assets(), seams);
  driver.request_stop();
  return status;
}
