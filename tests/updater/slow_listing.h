// The card listing of the updater programs whose listing takes six seconds,
// so that a test can end the window while an action runs. It creates
// "listing" in the folder `marks` when it starts and "listed" when it ends.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "core/storage.h"

namespace qm::testing {

class SlowListing final : public Storage {
 public:
  SlowListing(std::shared_ptr<Storage> inner, std::string marks) : inner_(std::move(inner)), marks_(std::move(marks)) {}
  Result<std::vector<Target>> List(const Context& ctx) override {
    mark("listing");
    if (auto stopped = ctx.sleepFor(std::chrono::seconds(6))) return fail(*stopped);
    mark("listed");
    return inner_->List(ctx);
  }
  Result<Target> Inspect(const Context& ctx, const std::string& path) override { return inner_->Inspect(ctx, path); }
  Status Eject(const Context& ctx, const Target& t) override { return inner_->Eject(ctx, t); }

 private:
  void mark(const char* name) const { std::ofstream(marks_ + "/" + name).put('\n'); }

  std::shared_ptr<Storage> inner_;
  std::string marks_;
};

}  // namespace qm::testing
