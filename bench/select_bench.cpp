// The "select" action through the bridge, as the page sends it, on a card
// whose DCIM tree holds 20,000 entries: the card list, the photo scan, the
// release check, the preflight, the journal save and the view's JSON. It is
// measured against the floor of the scan benchmark (the first 4 KiB of
// every file read); bench/run-select.sh prints the ratio, goal at most 1.5.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/storage.h"
#include "dcim_tree.h"
#include "wizard/bridge.h"
#include "wizard/service.h"

namespace {

using qm::bench::floorOnce;
using qm::bench::Tree;
using qm::bench::tree;

// One FAT32 card mounted at the tree's root.
class OneCard final : public qm::Storage {
 public:
  explicit OneCard(std::string root) {
    card_.ID = "BENCH-CARD";
    card_.Path = std::move(root);
    card_.Label = "BENCH";
    card_.FS = "FAT32";
    card_.Capacity = 64ULL << 30;
    card_.Available = 32ULL << 30;
    card_.Unit = 32768;
    card_.External = true;
  }
  qm::Status Eject(const qm::Context&, const qm::Target&) override {
    return qm::failFault(qm::FaultCode::manual_eject, "bench");
  }
  qm::Result<qm::Target> Inspect(const qm::Context&, const std::string&) override { return card_; }
  qm::Result<std::vector<qm::Target>> List(const qm::Context&) override { return std::vector<qm::Target>{card_}; }

 private:
  qm::Target card_;
};

// A service on the card list, one "select" away from the review screen.
struct OnCardList {
  qm::bench::Workspace ws;
  std::unique_ptr<qm::wizard::Service> service;

  explicit OnCardList(const Tree& t) {
    qm::wizard::Options o;
    o.Storage = std::make_shared<OneCard>(t.root);
    o.Journal = ws.dir + "/session.json";
    o.Package = std::make_shared<const qm::Package>(qm::bench::package());
    auto s = qm::wizard::Service::New(o);
    if (!s) std::abort();
    service = std::move(*s);
    act(R"({"Action":"begin"})");
    act(R"({"Action":"start","Battery":true,"Backup":true,"PhotoTaken":true})");
  }
  std::string act(std::string_view body) {
    auto answer = qm::wizard::CallPosted(*service, qm::wizard::Method::Act, body);
    if (!answer) std::abort();
    return std::move(answer->json);
  }
};

constexpr std::string_view kSelect = R"({"Action":"select","Index":0})";

// One select; false unless it reached the review screen.
bool selectOnce(OnCardList& rig) {
  const std::string view = rig.act(kSelect);
  benchmark::DoNotOptimize(view);
  return view.find(R"("State":"review")") != std::string::npos;
}

void BM_Select(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<OnCardList>(t);
    state.ResumeTiming();
    if (!selectOnce(*rig)) {
      state.SkipWithError("select did not reach the review screen");
      return;
    }
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Select)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor then select, pair by pair, as in the scan benchmark.
void BM_PairedRatio(benchmark::State& state) {
  const Tree& t = tree();
  qm::bench::PairedRatios ratios;
  for (auto _ : state) {
    auto rig = std::make_unique<OnCardList>(t);
    if (!ratios.pair(t, [&rig] { return selectOnce(*rig); })) {
      state.SkipWithError("select did not reach the review screen");
      return;
    }
  }
  ratios.report(state);
}
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
