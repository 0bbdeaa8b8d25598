// The updater with a removable-volume listing that takes several seconds, so
// that a test can try to close the window while an action runs. The test
// drives it through files in $QM_TEST_MARKS: it creates "go" once the page
// is drawn, which makes the page itself call the wizard's "begin" and
// "start" actions; the listing creates "listing" when it starts and
// "listed" when it ends.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "core/storage.h"
#include "packed/packed_tree.h"
#include "updater/run.h"

namespace {

using namespace std::chrono_literals;

std::string Mark(const char* name) {
  const char* dir = std::getenv("QM_TEST_MARKS");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

class SlowStorage final : public qm::Storage {
 public:
  explicit SlowStorage(std::shared_ptr<qm::Storage> inner) : inner_(std::move(inner)) {}
  qm::Result<std::vector<qm::Target>> List(const qm::Context& ctx) override {
    std::ofstream(Mark("listing")).put('\n');
    if (auto stopped = ctx.sleepFor(6s)) return qm::fail(*stopped);
    std::ofstream(Mark("listed")).put('\n');
    return inner_->List(ctx);
  }
  qm::Result<qm::Target> Inspect(const qm::Context& ctx, const std::string& path) override {
    return inner_->Inspect(ctx, path);
  }
  qm::Status Eject(const qm::Context& ctx, const qm::Target& t) override { return inner_->Eject(ctx, t); }

 private:
  std::shared_ptr<qm::Storage> inner_;
};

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
  seams.options = [](qm::wizard::Options& o) { o.Storage = std::make_shared<SlowStorage>(o.Storage); };
  seams.window = [&driver](qm::wizard::Service&, qm::shell::Window& window) {
    driver = std::jthread([&window](std::stop_token stop) {
      while (!stop.stop_requested() && !std::filesystem::exists(Mark("go"))) std::this_thread::sleep_for(50ms);
      if (!stop.stop_requested()) window.RunScript(kStartAnUpdate);
    });
  };
  const int status = qm::updater::Run(std::vector<std::string>(argv + 1, argv + argc), qm::packed::Assets(), seams);
  driver.request_stop();
  return status;
}
