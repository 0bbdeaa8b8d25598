// updater.exe with a card listing that takes six seconds, so that a test can
// end the window while an action runs. The listing creates "listing" in the
// folder QM_TEST_MARKS when it starts and "listed" when it ends.
#include "base/win32.h"

#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "core/storage.h"
#include "packed/packed_tree.h"
#include "updater/run.h"

namespace {

using namespace std::chrono_literals;

void mark(const char* name) { std::ofstream(qm::win::Getenv(L"QM_TEST_MARKS") + "\\" + name).put('\n'); }

class SlowListing final : public qm::Storage {
 public:
  explicit SlowListing(std::shared_ptr<qm::Storage> inner) : inner_(std::move(inner)) {}
  qm::Result<std::vector<qm::Target>> List(const qm::Context& ctx) override {
    mark("listing");
    if (auto stopped = ctx.sleepFor(6s)) return qm::fail(*stopped);
    mark("listed");
    return inner_->List(ctx);
  }
  qm::Result<qm::Target> Inspect(const qm::Context& ctx, const std::string& path) override {
    return inner_->Inspect(ctx, path);
  }
  qm::Status Eject(const qm::Context& ctx, const qm::Target& t) override { return inner_->Eject(ctx, t); }

 private:
  std::shared_ptr<qm::Storage> inner_;
};

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(qm::win::Narrow(argv[i]));
  ::LocalFree(argv);
  qm::updater::Seams seams;
  seams.options = [](qm::wizard::Options& o) { o.Storage = std::make_shared<SlowListing>(o.Storage); };
  return qm::updater::Run(args, qm::packed::Assets(), seams);
}
